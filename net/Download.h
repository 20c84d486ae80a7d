#pragma once
// The download of an update's setup program, optionally proven against a digest file that lies
// beside it on the server (".md5" or ".sha256", the hexadecimal digest alone). The file is
// written under a temporary name in the target's folder and takes its final name only after
// the digest matched (or none was asked); otherwise nothing is left behind.

#include "net/HttpClient.h"
#include "platform/Streams.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>

namespace arcavel {

// Digest kinds of HashFromStream; any other value is MD5.
enum THashKind : int { hkMd5 = 0, hkSha1 = 1, hkSha256 = 2 };

// The lower-case hexadecimal digest of the stream from its position to its end, read in blocks
// of blockSize bytes. Progress (when given) is told the size at the start (read 0, position
// start), the bytes read and the new position after every block, and the size at the end.
// Empty text when the stream cannot be read.
QString HashFromStream(int kind, TStream &stream,
                       const std::function<void(int64_t size, int64_t read, int64_t position)> &progress = {},
                       int64_t blockSize = 32 * 1024 * 1024);

struct TDownloadControl {
  const std::atomic<bool> *Cancel = nullptr;  // true ends the download
  std::function<void(int percent)> Progress;  // 0..100 while bytes arrive
  int ReadTimeout = 60;                       // seconds without a byte
};

// Downloads url into fileName. checkHash: 0 no digest, 1 MD5, higher SHA-256. True when the
// file is in place (and its digest matched); false with ErrorMsg set otherwise, and then no file
// of this download is left (an existing file of that name stays as it was). Redirections are
// not followed.
bool DownloadFile(const QString &url, const QString &fileName, const THttpProxyParams &proxy,
                  const THttpSSLParams &ssl, int checkHash, QString &errorMsg, const TDownloadControl &control = {});

}  // namespace arcavel
