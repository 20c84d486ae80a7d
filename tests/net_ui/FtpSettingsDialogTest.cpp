// The FTP settings and proxy dialogs on the offscreen platform.
#include "base/MemIniFile.h"
#include "controls/HistoryList.h"
#include "net/ui/FtpDialog.h"
#include "net/ui/FtpProxyDialog.h"
#include "tests/controls/BoxAnswerer.h"
#include "tests/controls/ModalDriver.h"
#include "tests/support/TestSupport.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace arcavel {
namespace {

// The values are picked to show up in the checks: twelve password characters for twelve dots, -330
// minutes for a zone that is no whole hour, and a proxy with all its fields filled.
TFtpParams Sample() {
  TFtpParams p;
  p.Host = QStringLiteral("ftp.example.org");
  p.Username = QStringLiteral("anna");
  p.Password = QStringLiteral("twelve-chars");
  p.Directory = QStringLiteral("/backup");
  p.TimeOffset = -330;
  p.UseTimeOffset = true;
  p.CaseMode = tcUpper;
  p.Proxy = {QStringLiteral("gate"), QStringLiteral("fw"), QStringLiteral("pw"), 3128, fpcmSite};
  p.CertVerify = 2;
  p.Fingerprint = QStringLiteral("AB:CD");
  return p;
}

// In Qt, setCurrentIndex does not emit activated, which stands for a choice by the user. It is
// sent by hand, after the index is set, so that a slot reading the combo sees the new entry.
void Activate(QComboBox *combo, int index) {
  combo->setCurrentIndex(index);
  emit combo->activated(index);
}

TEST(FtpSettingsDialog, ShowsAndStoresTheSettings) {
  TFtpDialog d;
  const TFtpParams p = Sample();
  d.Load(p, true);
  // The field shows one dot for each character and not the password itself, yet Result must return
  // the real one, as checked further down.
  EXPECT_EQ(d.PasswordField()->text(), QString(12, QChar(0x25CF)));
  // -330 / 60 is -5.5, and the field shows the whole hours cut toward zero: -5 and not -6.
  EXPECT_EQ(d.OffsetEdit()->value(), -5);
  EXPECT_TRUE(d.UpperBox()->isChecked());
  EXPECT_EQ(d.ProxyField()->text(), QStringLiteral("gate:3128"));
  EXPECT_TRUE(d.CompareButton()->isChecked());
  EXPECT_TRUE(d.FingerprintEdit()->isEnabled());

  // Untouched, everything comes back; the half-hour zone included.
  TFtpParams out = d.Result(p);
  // The field alone would give -5 * 60 = -300. The untouched value has to come from the record
  // passed to Result, or the half hour would be lost by just opening the dialog and pressing OK.
  EXPECT_EQ(out.TimeOffset, -330);
  EXPECT_EQ(out.CaseMode, tcUpper);
  EXPECT_EQ(out.Proxy.Mode, fpcmSite);
  EXPECT_EQ(out.CertVerify, 2);
  EXPECT_EQ(out.Password, p.Password);

  // Backslashes typed by the user come back as slashes; the blank in the name stays.
  d.DirCombo()->setEditText(QStringLiteral("\\data\\pc 1"));
  d.OffsetEdit()->setValue(-4);
  d.ProxyBox()->setChecked(false);
  out = d.Result(p);
  EXPECT_EQ(out.Directory, QStringLiteral("/data/pc 1"));
  // Once the hour is changed, the field counts and the old half hour is dropped: -4 * 60 = -240.
  EXPECT_EQ(out.TimeOffset, -240);
  EXPECT_EQ(out.Proxy.Mode, fpcmNone);
  EXPECT_EQ(out.Proxy.Server, QStringLiteral("gate"));  // kept for the next time
  EXPECT_EQ(out.Proxy.Password, QStringLiteral("pw"));

  // Security modes bring their ports.
  d.PortEdit()->setValue(2121);
  // A port of the user's own, 2121, survives the change to mode 1. Mode 3 replaces it with 990,
  // and going back to mode 0 turns 990 into 21.
  Activate(d.SecureCombo(), 1);
  EXPECT_EQ(d.PortEdit()->value(), 2121);
  Activate(d.SecureCombo(), 3);
  EXPECT_EQ(d.PortEdit()->value(), 990);
  Activate(d.SecureCombo(), 0);
  EXPECT_EQ(d.PortEdit()->value(), 21);
  // Zero is no usable port here; the field goes back to 21, the port of the current mode 0.
  d.PortEdit()->setValue(0);
  EXPECT_EQ(d.PortEdit()->value(), 21);

  // Restore, verify and cleanup tasks show no case boxes and keep the backup's case change, so
  // that they find its names.
  d.Load(p, false);
  // The dialog is not shown in this test, so isVisible would be false for every widget in it.
  // isVisibleTo asks whether the box would appear if the dialog did.
  EXPECT_FALSE(d.UpperBox()->isVisibleTo(&d));
  EXPECT_FALSE(d.PlaceholderButton()->isVisibleTo(&d));
  EXPECT_EQ(d.Result(p).CaseMode, p.CaseMode);
}

TEST(FtpSettingsDialog, EmptyServerTakesTheNewestHistoryAndOkChecksFields) {
  test::TempDir dir;
  const QString ini = dir.file(QStringLiteral("Arcavel.ini"));
  {
    // History0 is the newest entry. UpdateFile puts both on disk before the dialog below reads the
    // file in Init.
    TMemIniFile f(ini);
    f.WriteString(QStringLiteral("FtpServer"), QStringLiteral("History0"), QStringLiteral("newest.example.org"));
    f.WriteString(QStringLiteral("FtpServer"), QStringLiteral("History1"), QStringLiteral("older.example.org"));
    f.UpdateFile();
  }
  TFtpParams p;
  {
    TFtpDialog d;
    d.Init(ini);
    test::TBoxAnswerer boxes;
    const int result = test::RunModal(d, [&] {
      d.Load(p, false);  // Execute loads again; this shows what opens
      // The record has no host, so the field is filled from History0 rather than left empty.
      EXPECT_EQ(d.ServerCombo()->currentText(), QStringLiteral("newest.example.org"));
      d.UserCombo()->setEditText(QString());
      QTest::mouseClick(d.OkButton(), Qt::LeftButton);
      EXPECT_TRUE(d.isVisible());  // refused: no user name
      d.UserCombo()->setEditText(QStringLiteral("bob"));
      d.DirCombo()->setEditText(QStringLiteral("/new/folder"));
      QTest::mouseClick(d.OkButton(), Qt::LeftButton);
    });
    // Execute is not used here; OK ended the modal loop with mrOk.
    EXPECT_EQ(result, mrOk);
    // A single text shows that the first click was refused for the user name and that the second
    // one passed without a further complaint.
    EXPECT_EQ(boxes.Texts, QStringList{QStringLiteral("Please specify a user name!")});
    const TFtpParams out = d.Result(p);
    EXPECT_EQ(out.Host, QStringLiteral("newest.example.org"));
    EXPECT_EQ(out.Username, QStringLiteral("bob"));
  }
  {
    // Execute remembers what OK stored; the histories are written when the dialog goes.
    TFtpDialog d;
    d.Init(ini);
    test::TBoxAnswerer boxes;
    QTimer::singleShot(0, &d, [&] {
      // Empties the server field first, since the history would otherwise fill it and OK would
      // have nothing to refuse.
      d.ServerCombo()->setEditText(QString());
      QTest::mouseClick(d.OkButton(), Qt::LeftButton);
      // After the refusal the first page has to be in front.
      EXPECT_EQ(d.Pages()->currentIndex(), 0);
      d.ServerCombo()->setEditText(QStringLiteral("typed.example.org"));
      d.UserCombo()->setEditText(QStringLiteral("carl"));
      d.DirCombo()->setEditText(QStringLiteral("/carl"));
      QTest::mouseClick(d.OkButton(), Qt::LeftButton);
    });
    EXPECT_TRUE(d.Execute(p, true));
    EXPECT_EQ(boxes.Texts, QStringList{QStringLiteral("Please specify an FTP server!")});
    EXPECT_EQ(p.Host, QStringLiteral("typed.example.org"));
  }
  // Read from disk only after both dialogs are gone, as their histories are not written before
  // that.
  const TMemIniFile f(ini);
  EXPECT_EQ(f.ReadString(QStringLiteral("FtpServer"), QStringLiteral("History0"), {}), QStringLiteral("typed.example.org"));
  EXPECT_EQ(f.ReadString(QStringLiteral("Usernames"), QStringLiteral("History0"), {}), QStringLiteral("carl"));
  EXPECT_EQ(f.ReadString(QStringLiteral("FtpDirs"), QStringLiteral("History0"), {}), QStringLiteral("/carl"));
  EXPECT_EQ(f.ReadSections().size(), 3);  // nothing but the histories
}

TEST(FtpSettingsDialog, CancelLeavesTheRecord) {
  TFtpDialog d;
  TFtpParams p = Sample();
  // The host is edited before the dialog is rejected, so that there is a change which could
  // wrongly reach the record.
  QTimer::singleShot(0, &d, [&] {
    d.ServerCombo()->setEditText(QStringLiteral("other"));
    d.reject();
  });
  EXPECT_FALSE(d.Execute(p, true));
  EXPECT_EQ(p.Host, QStringLiteral("ftp.example.org"));
}

TEST(FtpProxyDialog, MethodsPortCheckAndMaskedPassword) {
  TFtpProxyDialog d;
  TFtpProxyParams none;
  // The second argument decides whether the box for showing the password is offered: false hides
  // it here, and the next Load passes true.
  d.Load(none, false);
  EXPECT_TRUE(d.Method()->button(0)->isChecked());  // a record without proxy opens on the first method
  // Result returns the first method although the record had none, so a record confirmed in this
  // dialog ends up with a proxy method.
  EXPECT_EQ(d.Result(none).Mode, fpcmUserSite);
  EXPECT_EQ(d.PasswordEdit()->echoMode(), QLineEdit::Password);
  EXPECT_FALSE(d.ShowPasswordBox()->isVisibleTo(&d));

  TFtpProxyParams transparent;
  transparent.Mode = fpcmTransparent;
  d.Load(transparent, true);
  EXPECT_EQ(d.Method()->checkedButton()->text(), QStringLiteral("Transparent"));
  d.ShowPasswordBox()->setChecked(true);
  EXPECT_EQ(d.PasswordEdit()->echoMode(), QLineEdit::Normal);

  // One value above the range, one below it and one that is no number. Each is refused with the
  // dialog still open, and 65535, the highest port, is then accepted.
  for (const char *bad : {"70000", "-1", "abc"}) {
    // Created anew in each round, so Texts holds just the message of that round.
    test::TBoxAnswerer boxes;
    const int result = test::RunModal(d, [&] {
      d.PortEdit()->setText(QString::fromLatin1(bad));
      QTest::mouseClick(d.OkButton(), Qt::LeftButton);
      EXPECT_TRUE(d.isVisible());
      d.PortEdit()->setText(QStringLiteral("65535"));
      QTest::mouseClick(d.OkButton(), Qt::LeftButton);
    });
    EXPECT_EQ(result, mrOk);
    EXPECT_EQ(boxes.Texts, QStringList{QStringLiteral("Invalid port number (%1)").arg(QLatin1String(bad))});
  }
  TFtpProxyParams p;
  p.Server = QStringLiteral("old");
  QTimer::singleShot(0, &d, [&] {
    d.ServerEdit()->setText(QStringLiteral("gate.example.org"));
    // 0 is the low end of the accepted range and is stored as it is, unlike in the port field of
    // the settings dialog.
    d.PortEdit()->setText(QStringLiteral("0"));
    // The buttons have the methods in their order as ids: 0 gave fpcmUserSite above, and 2 gives
    // fpcmOpen.
    d.Method()->button(2)->setChecked(true);
    QTest::mouseClick(d.OkButton(), Qt::LeftButton);
  });
  EXPECT_TRUE(d.Execute(p, false));
  EXPECT_EQ(p.Server, QStringLiteral("gate.example.org"));
  EXPECT_EQ(p.Port, 0);
  EXPECT_EQ(p.Mode, fpcmOpen);
}

}  // namespace
}  // namespace arcavel
