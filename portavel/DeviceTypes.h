#pragma once
// What a portable device's objects are: their kind, content type and format, in the orders the
// device task files and the window's icon tables rely on.

#include <QString>

#include <cstdint>

namespace arcavel {

enum TObjectType : uint8_t { otUnknown, otDevice, otRoot, otFolder, otFile };

enum TObjectProperty : uint8_t { opCreationTime, opLastWriteTime, opSize };

enum TContentType : uint8_t {
  ctUnknown, ctFunctionalObject, ctFolder, ctImage, ctDocument, ctContact, ctContactGroup, ctAudio,
  ctVideo, ctTelevision, ctPlayList, ctMixedContentAlbum, ctAudioAlbum, ctImageAlbum, ctVideoAlbum,
  ctMemo, ctEmail, ctAppointment, ctTask, ctProgram, ctGenericFile, ctCalendar, ctGenericMessage,
  ctNetworkAssociation, ctTypeCertificate, ctWirelessProfile, ctMediaCast, ctSection, ctUnspecified
};

enum TObjectFormat : uint8_t {
  ofUnknown, ofScript, ofExecutable, ofText, ofHtml, ofDigPrintOrder, ofAudioInterchange, ofWave,
  ofMp3, ofAvi, ofMpeg, ofAdvStream, ofExif, ofTiffEp, ofFlashPix, ofBmp, ofCamImg, ofGif,
  ofJpgInterchange, ofPtCloudData, ofPict, ofPng, ofTiff, ofTiffIt, ofJp2, ofJpX, ofWinImg, ofWma,
  ofWmv, ofWplPlaylist, ofM3uPlaylist, ofMplPlaylist, ofAsxPlaylist, ofPlsPlaylist,
  ofAbstractContactGroup, ofAbstractMediaCast, ofVCalendar, ofICalendar, ofAbstractContact,
  ofVCard2, ofVCard3, ofIcon, ofXml, ofAdvAudioCoding, ofAudible, ofFlac, ofOgg, ofMp4, ofM4a,
  ofMp2, ofMSWord, ofCompiledHtml, ofMSExel, ofMSPowerpoint, ofNetworkAssoc, ofX509Ceritficate,
  ofMSWfc, of3Gp, of3Gpa, ofPropsOnly
};
inline constexpr int kObjectFormatCount = ofPropsOnly + 1;
inline constexpr int kContentTypeCount = ctUnspecified + 1;

// Whether objects of a content type are files that a backup copies.
bool IsFileContent(TContentType type);
// The extension of a format without dot; empty for formats without one.
QString FormatExtension(TObjectFormat format);
// The format and content type a file name's extension stands for (ofUnknown / ctGenericFile for
// extensions of no listed format).
TObjectFormat FormatOfName(const QString &name);
TContentType ContentOfName(const QString &name);

// The texts of the device's power source and type codes (fixed English texts); larger codes
// give the empty text.
QString PowerSourceText(uint32_t code);
QString DeviceTypeText(uint32_t code);

}  // namespace arcavel
