// Prints the stored form of a password, as a task file holds it: the binary benchmark writes
// an FTP task with it, so that an unattended run logs in without asking.
//
//   build/rel/bench/bench_StoredPasswordText PASSWORD

#include "model/StoredPassword.h"

#include <cstdio>

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s PASSWORD\n", argv[0]);
    return 2;
  }
  const QString text = arcavel::BuiltInStoredPasswordCipher().EncryptPassword(QString::fromUtf8(argv[1]));
  std::printf("%s\n", text.toUtf8().constData());
  return text.isEmpty() ? 1 : 0;
}
