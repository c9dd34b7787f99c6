#include "ui/main/program_start.h"

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <new>

#include "core/config.h"
#include "core/http.h"
#include "integration/usage_statistics.h"
#include "metadata/base/meta_file_factory.h"
#include "metadata/metadata_readers.h"
#include "metadata/pdf_reader.h"
#include "platform/exception.h"
#include "platform/file_association.h"
#include "platform/file_system.h"
#include "platform/keep_aside.h"
#include "platform/paths.h"
#include "platform/runtime_folder.h"
#include "script/batch_file_store.h"
#include "services/metadata_services.h"
#include "thumbnails/thumbnail_manager.h"
#include "thumbnails/thumbnail_worker_pool.h"
#include "ui/base/app_gui_helper.h"
#include "ui/base/app_icon.h"
#include "ui/base/focus_frame.h"
#include "ui/base/keyboard_rules.h"
#include "ui/base/focus_order.h"
#include "ui/base/message_boxes.h"
#include "ui/base/window_gate.h"
#include "ui/main/main_window.h"
#include "ui/dialogs/settings_dialog.h"
#include "ui/views/items_view_helper.h"

namespace zelv {
namespace {

TCommandLineHandler& CommandLineHandler() {
  static TCommandLineHandler handler;
  return handler;
}

// Other instances may look for this file; the program never waits on it, so a marker that cannot
// be made is only reported.
void CreateInstanceMarker() {
  const std::string problem = platform::OpenInstanceMarker();
  if (!problem.empty()) std::fprintf(stderr, "zelvan-studio: %s\n", problem.c_str());
}

}  // namespace

TZelvApplication::TZelvApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool TZelvApplication::notify(QObject* receiver, QEvent* event) {
  return DeliverCatchingExceptions([&] { return QApplication::notify(receiver, event); });
}

bool DeliverCatchingExceptions(const std::function<bool()>& deliver) {
  try {
    return deliver();
  } catch (const std::exception& e) {
    ShowExceptionBox(nullptr, e.what());
  } catch (...) {
    ShowExceptionBox(nullptr, "Unknown error");
  }
  return false;
}

void SetCommandLineHandler(TCommandLineHandler handler) { CommandLineHandler() = std::move(handler); }

void InstallPdfPageTextsReader() {
  TBatchFileStore::SetPdfPageTextsReader(
      [](const std::string& path, int64_t maxTextBytes, const std::atomic<bool>& stop, std::vector<std::string>& pages,
         std::string& error) {
        try {
          if (!ReadPdfPageTextsOfFile(path, static_cast<uint64_t>(std::max<int64_t>(maxTextBytes, 0)), pages, &stop))
            return TPdfTextsStatus::OverBudget;
          return TPdfTextsStatus::Ok;
        } catch (const EInOutError& e) {
          // No descriptors or memory left, a failing disk: the next request reads the file again.
          error = e.what();
          return e.Code == 0 || platform::ReadFailureKeepsAside(e.Code) ? TPdfTextsStatus::Failed
                                                                       : TPdfTextsStatus::NotRead;
        } catch (const std::bad_alloc&) {
          error = platform::SysErrorMessage(ENOMEM);
          return TPdfTextsStatus::NotRead;
        } catch (const std::exception& e) {
          error = e.what();
          return TPdfTextsStatus::Failed;
        }
      });
}

void PrepareApplication(QApplication& app) {
  // The toolkit takes the locale's number format; the program's own number texts use "C" and
  // read the user's decimal separator through the platform layer.
  std::setlocale(LC_NUMERIC, "C");
  QApplication::setApplicationName("Zelvan Studio");
  // Every window shows the program's icon; the desktop matches running windows to its entry.
  QApplication::setWindowIcon(AppIcon());
  QGuiApplication::setDesktopFileName(QString::fromLatin1(TFileAssociation::DesktopFileName).remove(QStringLiteral(".desktop")));
  // No display name: the toolkit would append it to every window title, and the titles already
  // say what they are ("Zelvan Studio 4.26" would read "Zelvan Studio 4.26 — Zelvan Studio").
  Config.Load();
  TAppGuiHelper::SetAppearance(AppearanceFromColorMode(Config.ColorMode));
  TAppGuiHelper::InitThemeColors();
  TAppGuiHelper::ApplyPalette(app);
  // Tab reads every window from left to right and from the top down, whatever order its
  // controls were made in.
  InstallReadingOrderTab();
  // One frame shows the keyboard's place in every window (the first-use dialog too).
  InstallFocusFrame();
  // Focus that comes back after every window, dialogs that open on their field or default
  // button, Enter on buttons.
  InstallKeyboardRules();
  RegisterMetadataReaders();
  TMetaFileFactory::UseDesktopTypeDescriptions();
  // The network library before any thread may use it; then ExifTool and place names for the
  // item record, the batch and the windows.
  InitHttp();
  InstallMetadataServices();
  InstallUsageStatistics();
  // Files read by scripts belong to the listed items: an emptied list forgets them.
  TItemsViewHelper::SetScriptFilesClearHook(&TBatchFileStore::Clear);
  InstallPdfPageTextsReader();
}

int RunProgram(int argc, char** argv) {
  std::vector<std::string> parameters;
  for (int i = 1; i < argc; ++i) parameters.emplace_back(argv[i]);
  if (!parameters.empty() && CommandLineHandler() && CommandLineHandler()(parameters)) return 0;

  CreateInstanceMarker();
  TZelvApplication app(argc, argv);
  PrepareApplication(app);
  // Saving a project or the settings on a slow disk leaves the window painting.
  ServeWindowCalls();
  // The thumbnails live within the application object's life: made after it, ended before it
  // (their end stops the workers and waits for none), so nothing they use is torn down under them.
  auto thumbnails = std::make_unique<TThumbnailManager>();
  TThumbnailManager::SetInstance(thumbnails.get());
  if (TThumbnailWorkerPool* pool = thumbnails->WorkerPool()) pool->StartAll();
  struct TEndThumbnails {
    std::unique_ptr<TThumbnailManager>& Manager;
    ~TEndThumbnails() {
      TThumbnailManager::SetInstance(nullptr);
      Manager.reset();
    }
  } endThumbnails{thumbnails};
  std::unique_ptr<TZelvMain> window;
  try {
    window = std::make_unique<TZelvMain>(parameters);
  } catch (const EFirstUseRefused&) {
    return 0;
  } catch (const std::exception& e) {
    // The window is incomplete and must not be used; the message is all the user gets.
    ShowExceptionBox(nullptr, e.what());
    return 1;
  }
  window->show();
  const int rc = app.exec();
  // Whatever still draws is stopped before any window goes, so that no view waits for a picture.
  if (TThumbnailWorkerPool* pool = thumbnails->WorkerPool()) pool->Stop();
  window->FormDestroy();
  window.reset();
  TThumbnailManager::SetInstance(nullptr);
  thumbnails.reset();
  StopUsageStatistics();  // a post still running is cut short, its thread joined
  // Everything is saved now: the clearing run may delete it once this process has ended.
  if (TSettings::ClearSettingsRequested()) TSettings::StartClearSettingsRun();
  return rc;
}

}  // namespace zelv
