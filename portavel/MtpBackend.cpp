/*
 * Gives access to MTP devices over USB: it lists raw devices that have no desktop mount, opens one
 * by its listing id, and serves its storages, folders and file contents. The back end and its
 * streams share the opened device, whose lock is held for the length of a call or of a whole
 * transfer. Object ids are texts built by Children and taken apart by ParseObjectId, so the two
 * must change together. Each stream runs a thread that fills a bounded queue while Read empties
 * it; one mutex and one condition variable tie both sides together.
 */
#include "portavel/MtpBackend.h"
#include "platform/Translate.h"

#include "platform/ErrorCodes.h"

#include <QDir>
#include <QUrl>

#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

#include <libmtp.h>

namespace arcavel {

namespace {

constexpr uint32_t kTransferSize = 512 * 1024;
constexpr size_t kQueueLimit = 8u << 20;  // bytes buffered ahead of the reader

void InitOnce() {
  static std::once_flag once;
  std::call_once(once, [] { LIBMTP_Init(); });
}

QString Text(const char *s) { return s ? QString::fromUtf8(s) : QString(); }

// Takes over a string that libmtp allocated and frees it after copying; null gives an empty text.
// It must not be used on the vendor and product texts of a raw device, which libmtp keeps.
QString TakeText(char *s) {
  QString t = Text(s);
  std::free(s);
  return t;
}

QString ListingName(const LIBMTP_raw_device_t &raw) {
  QString name = (Text(raw.device_entry.vendor) + u' ' + Text(raw.device_entry.product)).trimmed();
  return name.isEmpty() ? _("MTP device") : name;
}

// Bus 2 and device number 5 give "mtp:usb:002,005". Open compares this text with a fresh
// detection, so an id holds only as long as the device keeps its USB numbers.
QString ListingId(const LIBMTP_raw_device_t &raw) {
  return QStringLiteral("mtp:usb:%1,%2").arg(raw.bus_location, 3, 10, QChar(u'0')).arg(raw.devnum, 3, 10, QChar(u'0'));
}

std::vector<LIBMTP_raw_device_t> RawDevices() {
  InitOnce();
  LIBMTP_raw_device_t *raw = nullptr;
  int count = 0;
  std::vector<LIBMTP_raw_device_t> out;
  if (LIBMTP_Detect_Raw_Devices(&raw, &count) == LIBMTP_ERROR_NONE && raw) {
    out.assign(raw, raw + count);
    // The entries' texts point into libmtp's static device table, which outlives the array.
    std::free(raw);
  }
  return out;
}

struct TMtpDevice {
  std::mutex Lock;  // one call (and one transfer) at a time
  LIBMTP_mtpdevice_t *Device = nullptr;
  // The release waits for the last shared owner: a stream keeps the device open even after its
  // back end is gone.
  ~TMtpDevice() {
    if (Device) LIBMTP_Release_Device(Device);
  }
};

// The pull side of one push transfer.
class TMtpStream : public TStream {
 public:
  // The thread starts in the constructor's body, when the members it uses are already built. Data
  // flows into the queue before the first Read.
  TMtpStream(std::shared_ptr<TMtpDevice> device, uint32_t itemId) : device_(std::move(device)) {
    thread_ = std::thread([this, itemId] { Transfer(itemId); });
  }
  // The thread uses this object, so it must have ended before the members go. The flag wakes a Put
  // that waits for room and makes it break off the transfer.
  ~TMtpStream() override {
    {
      std::lock_guard lock(mutex_);
      cancel_ = true;
    }
    cv_.notify_all();
    thread_.join();
  }
  // Waits for data or for the end, and may return fewer bytes than asked. What arrived before a
  // failure is handed out first; only then does an empty queue give -1 with EIO, or 0 after a good
  // end.
  int64_t Read(void *buffer, int64_t count) override {
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [this] { return !queue_.empty() || ended_; });
    if (queue_.empty()) {
      if (failed_) {
        errno = EIO;
        return -1;
      }
      return 0;
    }
    const int64_t n = std::min<int64_t>(count, int64_t(queue_.size()));
    std::copy_n(queue_.begin(), n, static_cast<unsigned char *>(buffer));
    queue_.erase(queue_.begin(), queue_.begin() + n);
    position_ += n;
    lock.unlock();
    cv_.notify_all();
    return n;
  }
  int64_t Write(const void *, int64_t) override { return -1; }
  // Answers only the question for the current position, the count of bytes read so far; the data
  // comes in one pass and cannot be rewound.
  int64_t Seek(int64_t offset, TSeekOrigin origin) override {
    std::lock_guard lock(mutex_);
    return offset == 0 && origin == soCurrent ? position_ : -1;
  }

 private:
  static uint16_t Put(void *, void *priv, uint32_t sendlen, unsigned char *data, uint32_t *putlen) {
    auto *self = static_cast<TMtpStream *>(priv);
    std::unique_lock lock(self->mutex_);
    // Waiting here holds the device back while the reader is slow. The limit is tested before a
    // block is added, so the queue can pass 8388608 bytes by up to one block.
    self->cv_.wait(lock, [self] { return self->cancel_ || self->queue_.size() < kQueueLimit; });
    if (self->cancel_) return LIBMTP_HANDLER_RETURN_CANCEL;
    self->queue_.insert(self->queue_.end(), data, data + sendlen);
    *putlen = sendlen;
    lock.unlock();
    self->cv_.notify_all();
    return LIBMTP_HANDLER_RETURN_OK;
  }
  void Transfer(uint32_t itemId) {
    int rc;
    {
      // Held until the file has come through, so Children and Info wait meanwhile. With a file
      // larger than the queue that lasts until the stream is read on or destroyed.
      std::lock_guard device(device_->Lock);
      rc = LIBMTP_Get_File_To_Handler(device_->Device, itemId, &Put, this, nullptr, nullptr);
      if (rc != 0) LIBMTP_Clear_Errorstack(device_->Device);
    }
    {
      std::lock_guard lock(mutex_);
      ended_ = true;
      failed_ = rc != 0;
    }
    cv_.notify_all();
  }
  std::shared_ptr<TMtpDevice> device_;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<unsigned char> queue_;
  bool cancel_ = false, ended_ = false, failed_ = false;
  int64_t position_ = 0;
  std::thread thread_;
};

// Takes "S65537" as the root of storage 65537 and "65537:12" as item 12 on it. A text without a
// colon, with nothing before it or with a part that is no number gives false.
bool ParseObjectId(const QString &id, uint32_t &storage, uint32_t &item) {
  const qsizetype colon = id.indexOf(u':');
  bool ok1 = false, ok2 = false;
  if (id.startsWith(u'S')) {
    storage = id.mid(1).toUInt(&ok1);
    item = LIBMTP_FILES_AND_FOLDERS_ROOT;
    return ok1;
  }
  storage = id.left(colon).toUInt(&ok1);
  item = id.mid(colon + 1).toUInt(&ok2);
  return colon > 0 && ok1 && ok2;
}

class TMtpBackend : public IDeviceBackend {
 public:
  TMtpBackend(std::shared_ptr<TMtpDevice> device, QString name) : device_(std::move(device)), name_(std::move(name)) {}

  TDeviceInfo Info() override {
    TDeviceInfo info;
    info.FriendlyName = name_;
    std::lock_guard lock(device_->Lock);
    LIBMTP_mtpdevice_t *d = device_->Device;
    info.Manufacturer = TakeText(LIBMTP_Get_Manufacturername(d));
    info.Model = TakeText(LIBMTP_Get_Modelname(d));
    info.SerialNumber = TakeText(LIBMTP_Get_Serialnumber(d));
    info.Firmware = TakeText(LIBMTP_Get_Deviceversion(d));
    info.Description = TakeText(LIBMTP_Get_Friendlyname(d));
    if (info.Description.isEmpty()) info.Description = info.Model;
    info.Protocol = QStringLiteral("MTP");
    info.DeviceType = 3;
    uint8_t maximum = 0, current = 0;
    // A level of 45 with a maximum of 60 gives 75 percent, cut to a whole number. The test of
    // maximum guards the division.
    if (LIBMTP_Get_Batterylevel(d, &maximum, &current) == 0 && maximum > 0) {
      info.PowerSource = 0;
      info.PowerLevel = uint32_t(current) * 100 / maximum;
    } else {
      info.PowerSource = 1;
      // An error left on the stack would make a later Children take an empty folder for a read
      // failure.
      LIBMTP_Clear_Errorstack(d);
    }
    return info;
  }

  uint32_t Children(const QString &id, std::vector<TDeviceEntry> &out) override {
    std::lock_guard lock(device_->Lock);
    LIBMTP_mtpdevice_t *d = device_->Device;
    if (id == kDeviceObjectId) {
      if (LIBMTP_Get_Storage(d, LIBMTP_STORAGE_SORTBY_NOTSORTED) != 0) {
        LIBMTP_Clear_Errorstack(d);
        return ERROR_NOT_READY;
      }
      // This list stays the property of the device, unlike the file list further down, which is
      // handed over and destroyed entry by entry.
      for (LIBMTP_devicestorage_t *s = d->storage; s; s = s->next) {
        TDeviceEntry e;
        e.Id = QStringLiteral("S%1").arg(s->id);
        e.Name = Text(s->StorageDescription);
        if (e.Name.isEmpty()) e.Name = Text(s->VolumeIdentifier);
        e.Kind = otRoot;
        e.Content = ctFunctionalObject;
        out.push_back(e);
      }
      return 0;
    }
    uint32_t storage = 0, item = 0;
    if (!ParseObjectId(id, storage, item)) return ERROR_FILE_NOT_FOUND;
    LIBMTP_file_t *files = LIBMTP_Get_Files_And_Folders(d, storage, item);
    // libmtp returns null for an empty folder as well as for a failure; the error stack tells the
    // two apart.
    if (!files && LIBMTP_Get_Errorstack(d)) {
      LIBMTP_Clear_Errorstack(d);
      return ERROR_READ_FAULT;
    }
    while (files) {
      LIBMTP_file_t *f = files;
      files = files->next;
      TDeviceEntry e;
      e.Id = QStringLiteral("%1:%2").arg(f->storage_id).arg(f->item_id);
      e.Name = Text(f->filename);
      if (f->modificationdate > 0) e.Modified = QDateTime::fromSecsSinceEpoch(int64_t(f->modificationdate), Qt::UTC);
      if (f->filetype == LIBMTP_FILETYPE_FOLDER) {
        e.Kind = otFolder;
        e.Content = ctFolder;
      } else {
        e.Kind = otFile;
        e.OriginalName = e.Name;
        e.Content = ContentOfName(e.Name);
        e.Format = FormatOfName(e.Name);
        e.Size = int64_t(f->filesize);
      }
      out.push_back(std::move(e));
      LIBMTP_destroy_file_t(f);
    }
    return 0;
  }

  uint32_t OpenRead(const QString &id, std::shared_ptr<TStream> &stream, uint32_t &bufferSize) override {
    uint32_t storage = 0, item = 0;
    if (!ParseObjectId(id, storage, item) || item == LIBMTP_FILES_AND_FOLDERS_ROOT) return ERROR_FILE_NOT_FOUND;
    // The transfer begins here, but its failures are not known yet: they come out of Read.
    stream = std::make_shared<TMtpStream>(device_, item);
    bufferSize = kTransferSize;
    return 0;
  }

 private:
  std::shared_ptr<TMtpDevice> device_;
  QString name_;
};

}  // namespace

// Decoding turns "%5Busb%3A002%2C005%5D" into "[usb:002,005]", which is matched first. Otherwise
// vendor "Acme" and product "Player 7" are looked for as "Acme_Player_7" in either case. Empty
// words are ruled out because every text contains the empty one.
bool MountNameMatchesDevice(const QString &mountName, uint32_t bus, uint32_t devnum, const QString &vendor,
                            const QString &product) {
  const QString decoded = QUrl::fromPercentEncoding(mountName.toUtf8());
  const QString usb = QStringLiteral("usb:%1,%2").arg(bus, 3, 10, QChar(u'0')).arg(devnum, 3, 10, QChar(u'0'));
  if (decoded.contains(usb)) return true;
  QString words = (vendor + u' ' + product).simplified();
  words.replace(u' ', u'_');
  return !words.isEmpty() && decoded.contains(words, Qt::CaseInsensitive);
}

// With neither a given folder nor the environment variable the path stays empty, and List then
// treats no device as mounted.
TMtpDeviceSource::TMtpDeviceSource(QString gvfsDir) : gvfsDir_(std::move(gvfsDir)) {
  if (gvfsDir_.isEmpty()) {
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty()) gvfsDir_ = runtime + QStringLiteral("/gvfs");
  }
}

std::vector<TDeviceListing> TMtpDeviceSource::List() {
  std::vector<TDeviceListing> list;
  const QStringList mounts =
      gvfsDir_.isEmpty() ? QStringList() : QDir(gvfsDir_).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
  for (const LIBMTP_raw_device_t &raw : RawDevices()) {
    bool mounted = false;
    for (const QString &m : mounts)
      if (MountNameMatchesDevice(m, raw.bus_location, raw.devnum, Text(raw.device_entry.vendor),
                                 Text(raw.device_entry.product)))
        mounted = true;
    if (!mounted) list.push_back({ListingId(raw), ListingName(raw)});
  }
  return list;
}

std::shared_ptr<IDeviceBackend> TMtpDeviceSource::Open(const QString &id, QString &error) {
  for (LIBMTP_raw_device_t raw : RawDevices()) {
    if (ListingId(raw) != id) continue;
    auto device = std::make_shared<TMtpDevice>();
    // Opened uncached because Children lists one folder at a time, which libmtp offers only for
    // uncached devices.
    device->Device = LIBMTP_Open_Raw_Device_Uncached(&raw);
    if (!device->Device) {
      error = _("The device could not be opened (it may be locked or in use by another program)");
      return nullptr;
    }
    return std::make_shared<TMtpBackend>(device, ListingName(raw));
  }
  error = SystemErrorMessage(ERROR_FILE_NOT_FOUND);
  return nullptr;
}

}  // namespace arcavel
