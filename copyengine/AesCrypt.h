#pragma once
// Password-based AES stream encryption in the layout every encrypted thing of the system uses
// (AES entries of ZIP archives, the encrypted single file, the encrypted gzip variant, hidden
// entry names, stored passwords):
//
//   salt (8, 12 or 16 bytes by key mode) | password verifier (2) | data (AES, counter mode) |
//   authentication code (10 bytes of HMAC-SHA1 over the encrypted data)
//
// Keys: PBKDF2-HMAC-SHA1 over the password bytes and the salt, 1000 iterations, giving the AES
// key, the HMAC key and the verifier. The counter is a little-endian integer in the first 8
// bytes of the counter block, starting at 1. All primitives come from OpenSSL.

#include "copyengine/CopyErrors.h"
#include "platform/Streams.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

typedef struct evp_cipher_ctx_st EVP_CIPHER_CTX;
typedef struct evp_mac_ctx_st EVP_MAC_CTX;

namespace arcavel {

class TPauseGate;

enum TOpResult { orOk, orError, orUserBreak };
// Cancel query of the stream operations: true = cancel.
using TStatusEvent = std::function<bool()>;

// The bytes of a password as keys are derived from them: Windows-1252 when every character has
// a place there, otherwise UTF-8 (so a password typed on either platform gives the same key).
QByteArray PasswordBytes(const QString &password);

// Salt length of a key mode (1, 2, 3 -> 8, 12, 16); 0 for another mode.
int SaltLength(int keyMode);

class TCrypt {
 public:
  // password: its first 128 bytes count. mode: 1, 2, 3 for AES-128, -192, -256; any other
  // value chooses from the password length. bufSize: the transfer buffer of the stream
  // operations.
  TCrypt(const QByteArray &password, int mode, int bufSize);
  TCrypt(const TCrypt &) = delete;
  TCrypt &operator=(const TCrypt &) = delete;
  virtual ~TCrypt();

  int KeyMode() const { return FMode; }
  // 1, 2, 3 set that mode; any other value: under 32 password bytes 1, 48 or more 3, else 2.
  void SetKeyMode(int mode);

  int GetHeaderSize() const { return SaltLength(FMode) + 2; }
  static int GetTrailerSize() { return 10; }

  // Salt and verifier; false when the write failed.
  bool WriteHeader(TStream &dest);
  // Reads salt and verifier and derives the keys; false on a wrong password or a read failure.
  bool ReadHeader(TStream &source);
  // Transform len bytes in place; they continue keystream and authentication across calls.
  void EncryptBlock(void *buffer, int64_t len);
  void DecryptBlock(void *buffer, int64_t len);
  // The authentication code; false when the write failed.
  bool WriteTrailer(TStream &dest);
  // Compares the stored code with the computed one; false on a mismatch or a read failure.
  bool ReadTrailer(TStream &source);

  // The system error of the last write that failed inside the operations above (112 for a
  // full disk), 0 when none failed; callers tell a full disk from a failed encryption by it.
  uint32_t LastWriteError() const { return FLastWriteError; }

  // The pause gate of the worker that drives the transfer (not owned; null: none).
  void SetPauseGate(TPauseGate *gate) { FEvent = gate; }
  TPauseGate *PauseGate() const { return FEvent; }

 protected:
  void SetupKeys(const uint8_t *salt);
  void Transform(uint8_t *data, int64_t len, bool encrypt);

  int FMode = 1;
  QByteArray FPwd;
  int CBufSize;
  std::vector<uint8_t> CBuffer;
  TPauseGate *FEvent = nullptr;
  uint32_t FLastWriteError = 0;
  // WriteAll that remembers the system error of a failure before it raises.
  void WriteOut(TStream &dest, const void *data, int64_t count);

 private:
  EVP_CIPHER_CTX *aes_ = nullptr;
  EVP_MAC_CTX *hmac_ = nullptr;
  uint64_t counter_ = 0;
  uint8_t keystream_[16 * 256];
  int keystreamPos_ = sizeof keystream_;
  int keystreamLen_ = sizeof keystream_;
  uint8_t verifier_[2] = {0, 0};
  bool keyed_ = false;
};

class TEncryption : public TCrypt {
 public:
  TEncryption(const QByteArray &password, int mode, int bufSize);
  ~TEncryption() override;

  // Optional progress of the stream operations (acEncrypt / acDecrypt with the running count).
  TFileProgressEvent OnProgress;

  // Header, the whole source in buffers, trailer. A cancel answers orUserBreak (no trailer).
  TOpResult EncryptStreamEx(TStream &source, TStream &dest, bool speedLimit,
                            const TStatusEvent &cancel = nullptr);
  bool EncryptStream(TStream &source, TStream &dest, bool speedLimit) {
    return EncryptStreamEx(source, dest, speedLimit) == orOk;
  }
  // sLength: the whole encrypted stream (salt, verifier, data, code). dest may be null: the
  // data is then only authenticated. A wrong password fails before anything is written; a
  // failed authentication is reported after the data went to dest (the caller discards it).
  TOpResult DecryptStreamEx(TStream &source, TStream *dest, int64_t sLength, bool speedLimit,
                            const TStatusEvent &cancel = nullptr);
  bool DecryptStream(TStream &source, TStream *dest, int64_t sLength, bool speedLimit) {
    return DecryptStreamEx(source, dest, sLength, speedLimit) == orOk;
  }
};

}  // namespace arcavel
