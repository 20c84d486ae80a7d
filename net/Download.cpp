/*
 * Fetches a URL into a temporary file, optionally checks it against a digest fetched in a second
 * request, and then commits it under its final name. DownloadFile streams the body straight to the
 * writer, so the file is never held whole in memory; for the check it reads the temporary file
 * back through HashFromStream. Failures return early, before Commit, with errorMsg set for the
 * caller.
 */
#include "net/Download.h"

#include "platform/ErrorCodes.h"
#include "platform/Exception.h"
#include "platform/SafeWrite.h"
#include "platform/Translate.h"
#include "base/SafeFormat.h"

#include <openssl/evp.h>

#include <memory>
#include <vector>

namespace arcavel {

namespace {

const EVP_MD *Digest(int kind) {
  switch (kind) {
    case hkSha1: return EVP_sha1();
    case hkSha256: return EVP_sha256();
    default: return EVP_md5();
  }
}


// The text arrives untranslated, marked with N_ at the call, and is looked up here; the system's
// message for code follows after " - ".
QString FileError(const char *text, const QString &fileName, uint32_t code) {
  return SafeFormat(TranslateIn("dialogs-svg", text), {fileName}) + QStringLiteral(" - ") + SystemErrorMessage(code);
}

}  // namespace

QString HashFromStream(int kind, TStream &stream, const std::function<void(int64_t, int64_t, int64_t)> &progress,
                       int64_t blockSize) {
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  if (!ctx || EVP_DigestInit_ex(ctx.get(), Digest(kind), nullptr) != 1) return {};
  const int64_t size = stream.Size();
  int64_t position = stream.Position();
  if (size < 0 || position < 0) return {};
  if (progress) progress(size, 0, position);
  // The buffer is no larger than the bytes left: 100 bytes with the default block size take a
  // 100-byte buffer. The lower bound of 1 covers an empty rest and a blockSize of 0 or less.
  std::vector<char> block(size_t(std::clamp<int64_t>(std::min(blockSize, size - position), 1, blockSize > 0 ? blockSize : 1)));
  while (position < size) {
    const int64_t n = stream.Read(block.data(), int64_t(block.size()));
    if (n < 0) return {};
    if (n == 0) break;  // the stream ended before its size said
    if (EVP_DigestUpdate(ctx.get(), block.data(), size_t(n)) != 1) return {};
    position += n;
    if (progress) progress(size, n, position);
  }
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(ctx.get(), md, &length) != 1) return {};
  if (progress) progress(size, 0, size);
  return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(md), int(length)).toHex());
}

bool DownloadFile(const QString &url, const QString &fileName, const THttpProxyParams &proxy,
                  const THttpSSLParams &ssl, int checkHash, QString &errorMsg, const TDownloadControl &control) {
  errorMsg.clear();
  TSafeFileWriter file;
  // Opening the target before any request makes an unwritable folder fail without network traffic.
  if (const uint32_t code = file.Open(fileName)) {
    errorMsg = FileError(N_("Cannot create file \"%s\""), fileName, code);
    return false;
  }
  // Both requests (the file and its digest) go the same way; redirections are not followed.
  auto client = [&](TExtHttp &h) -> TExtHttp & {
    h.SetProxy(proxy);
    h.SetReadTimeout(control.ReadTimeout);
    h.SetFollowRedirects(false);
    h.SetCancel(control.Cancel);
    return h;
  };
  TExtHttp http(ssl);
  client(http);
  if (control.Progress) {
    control.Progress(0);
    http.SetProgress([&control](int64_t total, int64_t received) {
      // Rounds to the nearest percent: 2 of 3 bytes give (200 + 1) / 3 = 67. Without a known total
      // nothing is reported.
      if (total > 0) control.Progress(int((received * 100 + total / 2) / total));
    });
  }
  const bool ok = http.Get(url, [&file, &fileName](const char *data, size_t size, QString &error) {
    if (const uint32_t code = file.Write(data, int64_t(size))) {
      error = FileError(N_("Error writing to \"%s\""), fileName, code);
      return false;
    }
    return true;
  });
  if (!ok) {
    errorMsg = http.ErrorMessage();
    return false;  // the writer removes its temporary file
  }
  // Comes before the digest check, so 100 does not yet mean success.
  if (control.Progress) control.Progress(100);

  if (checkHash > 0) {
    const bool md5 = checkHash == 1;
    const QString kindName = md5 ? QStringLiteral("MD5") : QStringLiteral("SHA256");
    QByteArray digestText;
    TExtHttp digestHttp(ssl);
    // A failed request may leave part of a body; clearing it leads to the "not found" message
    // instead of a mismatch.
    if (!client(digestHttp).Get(ChangeUrlExt(url, md5 ? QStringLiteral(".md5") : QStringLiteral(".sha256")), digestText))
      digestText.clear();
    const QString expected = QString::fromLatin1(digestText).trimmed();
    if (expected.isEmpty()) {
      errorMsg = SafeFormat(TranslateIn("dialogs-svg", N_("%s hash file not found!")), {kindName});
      return false;
    }
    // The digest is read through a second handle, so written data must reach the file first.
    if (const uint32_t code = file.Flush()) {
      errorMsg = FileError(N_("Error writing to \"%s\""), fileName, code);
      return false;
    }
    QString actual;
    try {
      TFileStream in(file.TempPath(), fmOpenRead);
      actual = HashFromStream(md5 ? hkMd5 : hkSha256, in);
    } catch (const EInOutError &e) {
      errorMsg = e.Message();
      return false;
    }
    // An empty result means hashing failed and counts as a mismatch; case is ignored because
    // HashFromStream gives lower-case digits while the server's file may use capitals.
    if (actual.isEmpty() || actual.compare(expected, Qt::CaseInsensitive) != 0) {
      errorMsg = SafeFormat(TranslateIn("dialogs-svg", N_("%s verification failed!")), {kindName});
      return false;
    }
  }
  if (const uint32_t code = file.Commit()) {
    errorMsg = FileError(N_("Error writing to \"%s\""), fileName, code);
    return false;
  }
  return true;
}

}  // namespace arcavel
