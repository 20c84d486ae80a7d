/*
 * Encrypts and authenticates a stream with keys derived from a password, and reverses it. Writing
 * or reading the header supplies the salt and runs SetupKeys, which resets the counter, the
 * keystream and the HMAC. The block calls pass through Transform, which carries those three across
 * calls, and the trailer finishes the HMAC and ends the keyed state. A stream therefore needs the
 * order header, blocks, trailer, and the next one a new header. TEncryption drives that sequence
 * and turns exceptions into result codes.
 */
#include "copyengine/AesCrypt.h"

#include "copyengine/AnsiCodePage.h"
#include "copyengine/PauseGate.h"
#include "copyengine/StreamIo.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/params.h>
#include <openssl/rand.h>

#include <cstring>
#include <stdexcept>

namespace arcavel {

namespace {

constexpr int kIterations = 1000;
constexpr int kMaxPasswordBytes = 128;

int KeyLength(int mode) { return mode == 3 ? 32 : mode == 2 ? 24 : 16; }

EVP_MAC *HmacAlgorithm() {
  // Fetched once for the process; OpenSSL's fetch is thread-safe.
  static EVP_MAC *mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
  return mac;
}

const EVP_CIPHER *AesEcb(int mode) {
  return mode == 3 ? EVP_aes_256_ecb() : mode == 2 ? EVP_aes_192_ecb() : EVP_aes_128_ecb();
}

}  // namespace

QByteArray PasswordBytes(const QString &password) {
  QByteArray bytes;
  if (ToWindows1252(password, &bytes)) return bytes;
  return password.toUtf8();
}

int SaltLength(int keyMode) {
  switch (keyMode) {
    case 1: return 8;
    case 2: return 12;
    case 3: return 16;
    default: return 0;
  }
}

TCrypt::TCrypt(const QByteArray &password, int mode, int bufSize)
    : FPwd(password.left(kMaxPasswordBytes)), CBufSize(bufSize > 0 ? bufSize : 65536), CBuffer(size_t(CBufSize)) {
  // Unshares the bytes, since left() may hand back the caller's own data; the destructor
  // overwrites FPwd and must not reach the caller's copy.
  FPwd.detach();
  SetKeyMode(mode);
  aes_ = EVP_CIPHER_CTX_new();
  if (!aes_ || !HmacAlgorithm()) throw std::runtime_error("OpenSSL AES or HMAC not available");
}

TCrypt::~TCrypt() {
  // data() on a shared array would copy it and wipe only the copy, hence the check.
  if (!FPwd.isEmpty() && FPwd.isDetached()) OPENSSL_cleanse(FPwd.data(), size_t(FPwd.size()));
  OPENSSL_cleanse(CBuffer.data(), CBuffer.size());
  OPENSSL_cleanse(keystream_, sizeof keystream_);
  OPENSSL_cleanse(verifier_, sizeof verifier_);
  EVP_CIPHER_CTX_free(aes_);
  EVP_MAC_CTX_free(hmac_);
}

void TCrypt::SetKeyMode(int mode) {
  if (mode >= 1 && mode <= 3) FMode = mode;
  else if (FPwd.size() < 32) FMode = 1;
  else if (FPwd.size() >= 48) FMode = 3;
  else FMode = 2;
}

// Fills derived with the AES key, the HMAC key and the verifier in that order: for mode 1 these
// are bytes 0-15, 16-31 and 32-33, for mode 3 all 66 bytes are used.
void TCrypt::SetupKeys(const uint8_t *salt) {
  const int k = KeyLength(FMode);
  uint8_t derived[66];
  if (PKCS5_PBKDF2_HMAC(FPwd.constData(), int(FPwd.size()), salt, SaltLength(FMode), kIterations, EVP_sha1(),
                        2 * k + 2, derived) != 1)
    throw std::runtime_error("key derivation failed");
  // Decryption uses the encrypt direction too, because counter mode only needs the keystream.
  // Without padding, whole blocks in give the same number of bytes out, which Transform checks.
  bool ok = EVP_EncryptInit_ex(aes_, AesEcb(FMode), nullptr, derived, nullptr) == 1 &&
            EVP_CIPHER_CTX_set_padding(aes_, 0) == 1;
  EVP_MAC_CTX_free(hmac_);
  hmac_ = EVP_MAC_CTX_new(HmacAlgorithm());
  char digest[] = "SHA1";
  OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                         OSSL_PARAM_construct_end()};
  ok = ok && hmac_ && EVP_MAC_init(hmac_, derived + k, size_t(k), params) == 1;
  std::memcpy(verifier_, derived + 2 * k, 2);
  OPENSSL_cleanse(derived, sizeof derived);
  if (!ok) throw std::runtime_error("key setup failed");
  counter_ = 0;
  // Equal positions mean an empty keystream, so the first byte of the new stream makes fresh
  // blocks instead of using leftovers.
  keystreamPos_ = keystreamLen_ = 0;
  keyed_ = true;
}

// XORs the data with the keystream, which works the same in both directions. The HMAC must see the
// encrypted bytes, so it runs before the XOR when decrypting and after it when encrypting. Unused
// keystream stays for the next call: 20 bytes take two blocks (32 bytes) and leave 12.
void TCrypt::Transform(uint8_t *data, int64_t len, bool encrypt) {
  if (!keyed_) throw std::logic_error("encryption used before its header");
  if (!encrypt && EVP_MAC_update(hmac_, data, size_t(len)) != 1) throw std::runtime_error("HMAC failed");
  uint8_t *p = data;
  int64_t left = len;
  while (left > 0) {
    if (keystreamPos_ == keystreamLen_) {
      // Encrypt as many counter blocks at once as the data needs (at most 256).
      const int blocks = int(std::min<int64_t>(256, (left + 15) / 16));
      uint8_t counters[sizeof keystream_];
      for (int b = 0; b < blocks; ++b) {
        // Counted up before use, so the first block is 1; the shifts give little-endian order on
        // any host: 258 becomes 2, 1, 0 and so on.
        const uint64_t c = ++counter_;
        for (int i = 0; i < 8; ++i) counters[b * 16 + i] = uint8_t(c >> (8 * i));
        std::memset(counters + b * 16 + 8, 0, 8);
      }
      int outl = 0;
      if (EVP_EncryptUpdate(aes_, keystream_, &outl, counters, blocks * 16) != 1 || outl != blocks * 16)
        throw std::runtime_error("AES failed");
      keystreamPos_ = 0;
      keystreamLen_ = outl;
    }
    const int n = int(std::min<int64_t>(left, keystreamLen_ - keystreamPos_));
    const uint8_t *ks = keystream_ + keystreamPos_;
    for (int i = 0; i < n; ++i) p[i] ^= ks[i];
    keystreamPos_ += n;
    p += n;
    left -= n;
  }
  if (encrypt && EVP_MAC_update(hmac_, data, size_t(len)) != 1) throw std::runtime_error("HMAC failed");
}

void TCrypt::EncryptBlock(void *buffer, int64_t len) { Transform(static_cast<uint8_t *>(buffer), len, true); }
void TCrypt::DecryptBlock(void *buffer, int64_t len) { Transform(static_cast<uint8_t *>(buffer), len, false); }

void TCrypt::WriteOut(TStream &dest, const void *data, int64_t count) {
  try {
    WriteAll(dest, data, count);
  } catch (const EInOutError &e) {
    FLastWriteError = e.ErrorCode();
    throw;
  }
}

bool TCrypt::WriteHeader(TStream &dest) {
  FLastWriteError = 0;
  try {
    uint8_t salt[16];
    const int n = SaltLength(FMode);
    // A fresh salt gives the stream its own keys; the counter restarts at 1, so equal keys would
    // repeat the keystream.
    if (RAND_bytes(salt, n) != 1) return false;
    SetupKeys(salt);
    WriteOut(dest, salt, n);
    WriteOut(dest, verifier_, 2);
    return true;
  } catch (...) {
    return false;
  }
}

bool TCrypt::ReadHeader(TStream &source) {
  FLastWriteError = 0;
  try {
    uint8_t salt[16];
    uint8_t stored[2];
    ReadExact(source, salt, SaltLength(FMode));
    SetupKeys(salt);
    ReadExact(source, stored, 2);
    // A two-byte match is an early test: about one wrong password in 65536 passes it and is left
    // for the trailer to catch.
    return CRYPTO_memcmp(stored, verifier_, 2) == 0;
  } catch (...) {
    return false;
  }
}

bool TCrypt::WriteTrailer(TStream &dest) {
  try {
    if (!keyed_) return false;
    uint8_t mac[EVP_MAX_MD_SIZE];
    size_t len = 0;
    // Cleared first because the finished HMAC takes no more data: a second trailer returns false
    // and Transform throws until the next header.
    keyed_ = false;
    if (EVP_MAC_final(hmac_, mac, &len, sizeof mac) != 1 || len < 10) return false;
    WriteOut(dest, mac, 10);
    return true;
  } catch (...) {
    return false;
  }
}

bool TCrypt::ReadTrailer(TStream &source) {
  try {
    if (!keyed_) return false;
    uint8_t mac[EVP_MAX_MD_SIZE];
    uint8_t stored[10];
    size_t len = 0;
    keyed_ = false;
    if (EVP_MAC_final(hmac_, mac, &len, sizeof mac) != 1 || len < 10) return false;
    ReadExact(source, stored, 10);
    return CRYPTO_memcmp(stored, mac, 10) == 0;
  } catch (...) {
    return false;
  }
}

// ---- TEncryption

TEncryption::TEncryption(const QByteArray &password, int mode, int bufSize) : TCrypt(password, mode, bufSize) {}

TEncryption::~TEncryption() = default;

TOpResult TEncryption::EncryptStreamEx(TStream &source, TStream &dest, bool speedLimit, const TStatusEvent &cancel) {
  if (!WriteHeader(dest)) return orError;
  try {
    int64_t total = 0;
    for (;;) {
      if (FEvent) FEvent->Wait();
      const int64_t n = ReadFull(source, CBuffer.data(), CBufSize);
      total += n;
      if (OnProgress) OnProgress(acEncrypt, total, speedLimit);
      EncryptBlock(CBuffer.data(), n);
      WriteOut(dest, CBuffer.data(), n);
      if (cancel && cancel()) return orUserBreak;
      // A short read marks the end. A source of exactly two buffers takes a third pass with n = 0,
      // which adds no data.
      if (n < CBufSize) break;
    }
  } catch (...) {
    return orError;
  }
  return WriteTrailer(dest) ? orOk : orError;
}

TOpResult TEncryption::DecryptStreamEx(TStream &source, TStream *dest, int64_t sLength, bool speedLimit,
                                       const TStatusEvent &cancel) {
  if (sLength < GetHeaderSize() + GetTrailerSize()) return orError;
  if (!ReadHeader(source)) return orError;
  // 12 is the verifier (2) plus the code (10): 100 bytes in mode 3 leave 100 - 16 - 12 = 72 of
  // data. Reads are capped at this count so that they stop before the code.
  int64_t remaining = sLength - SaltLength(FMode) - 12;
  try {
    int64_t total = 0;
    while (remaining > 0) {
      if (FEvent) FEvent->Wait();
      const int64_t n = ReadFull(source, CBuffer.data(), std::min<int64_t>(CBufSize, remaining));
      if (n <= 0) return orError;  // the data ends before its announced length
      total += n;
      if (OnProgress) OnProgress(acDecrypt, total, speedLimit);
      DecryptBlock(CBuffer.data(), n);
      if (dest) WriteOut(*dest, CBuffer.data(), n);
      remaining -= n;
      if (cancel && cancel()) return orUserBreak;
    }
  } catch (...) {
    return orError;
  }
  return ReadTrailer(source) ? orOk : orError;
}

}  // namespace arcavel
