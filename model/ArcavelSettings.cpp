/*
 * Holds the program-wide preferences record and writes the built-in defaults into any record
 * passed in. Until SetDefaultSettings runs, the global has only the initial values from its
 * declaration, such as a CompMode of 0 instead of 1. The same record is returned, so calls can be
 * chained.
 */
#include "model/ArcavelSettings.h"

namespace arcavel {

TArcavelSettings ArcavelSettings;

TArcavelSettings &SetDefaultSettings(TArcavelSettings &s, const QString &defaultTaskDir,
                                     const QString &defaultDriveId) {
  s.CopySettings.NoCompress = kDefaultNoCompress;
  // 4 MiB for file copies; the FTP buffer below is 256 KiB.
  s.CopySettings.BufferSize = 0x400000;
  s.CopySettings.FTPBufferSize = 0x40000;
  s.CopySettings.CompMode = 1;

  s.SecCopySettings.BakPrefix = kDefaultBakPrefix;
  s.SecCopySettings.SyncPrefix = kDefaultSyncPrefix;
  s.SecCopySettings.BakSuffix = kDefaultBakSuffix;
  s.SecCopySettings.SyncSuffix = kDefaultSyncSuffix;

  TArcavelViewSettings &v = s.ViewSettings;
  v.WindowActions = {};
  v.SizeProgress = false;
  v.InstantShowTask = false;
  v.StatusOnTop = false;
  v.PlaySound = true;
  v.ShowNotifications = true;
  v.ShowToolTips = true;
  v.DarkMode = false;
  v.ViewStyle = 0;
  v.AutoWaitTime = 5;
  // Blue A0, green FF and red FF make a light yellow; 255 sets only the red byte, giving red text.
  v.ComBgCol = 0xA0FFFF;
  v.ComFgCol = 255;
  v.CustomCols.clear();

  // UpdateServer is not assigned here and keeps its value.
  TArcavelStartSettings &st = s.StartSettings;
  st.NoSplashScreen = false;
  st.FailNotification = true;
  st.ScanOnStart = true;
  st.UpdateChg = false;
  st.CheckUpdates = true;
  st.ForceUpdate = false;
  // Also drops stored credentials and returns the port to 80.
  st.ProxySettings = TProxyParams{};
  st.StartupDelay = 10;

  s.ShutdownSettings.DownMode = dmShutdown;
  s.ShutdownSettings.LockComputer = false;
  s.ShutdownSettings.ShutdownDelay = 0;

  TPrinterSettings &p = s.PrinterSettings;
  p.PrtName.clear();
  p.Margins = TPrintMargins{};
  p.FontName = QStringLiteral("Courier New");
  p.FontSize = 10;
  p.FontStyle = 0;
  p.Orientation = poPortrait;

  // 0x39 is 0x01 + 0x08 + 0x10 + 0x20: short logs, with lmVerify, lmRestore and lmCleanup set and
  // lmDetails off.
  s.LogSettings.LogMode = 0x39;
  s.LogSettings.LogSize = 1000;
  s.LogSettings.DecimalSizes = false;
  s.LogSettings.MailLogPrefix = QStringLiteral("ARCAVEL");

  TArcavelDirectories &d = s.Directories;
  d.UseTaskDir = d.UseLogDir = d.UseTempDir = true;
  d.TaskDir = defaultTaskDir;
  d.LogDir.clear();
  d.IniLoc = ilNormal;
  d.TempDir.clear();

  TArcavelOtherSettings &o = s.OtherSettings;
  o.DefaultTask.clear();
  o.DefDriveId = defaultDriveId;
  o.MinPwdLength = 8;
  o.MaxWaitTime = 2;
  o.ContextMenu = false;
  o.UseWizard = true;
  o.VssLog = false;
  o.SMTPLog = false;
  return s;
}

}  // namespace arcavel
