#pragma once
// Descriptors closed on a background thread. A file whose last name was removed while a
// descriptor still held it is freed only when that descriptor closes; on a file system mounted
// with online discard, freeing a file's blocks waits for the device once per extent, which the
// thread that removed the name need not wait for.

namespace arcavel {

// Closes fd soon, on another thread (at once, here, when many are waiting already).
void CloseLater(int fd);
// Returns once every descriptor handed to CloseLater has been closed.
void WaitForLaterCloses();

}  // namespace arcavel
