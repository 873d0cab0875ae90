// confmerge: run in the folder that holds CONFIG.BAK and CONFIG.TXT (and
// AUTOEXEC.BAK and AUTOEXEC.TXT); takes no arguments and asks nothing when
// all goes well.
#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include "app/dialog.h"
#include "app/run.h"
#include "platform/posix_env.h"

namespace {

// The folder as the user knows it: the shell's name for it when that is
// this folder (it keeps the links the user went through), else its real
// path.
std::string folder_name() {
  std::error_code ec;
  const char* pwd = std::getenv("PWD");
  if (pwd != nullptr && *pwd == '/' && std::filesystem::equivalent(pwd, ".", ec)) return pwd;
  std::string real = std::filesystem::current_path(ec).string();
  return ec ? std::string(".") : real;
}

}  // namespace

int main() {
  // Before anything is opened: no file may take a standard descriptor's
  // number.
  confmerge::platform::open_standard_descriptors();
  confmerge::platform::ignore_file_size_signal();
  confmerge::platform::catch_interrupts();
  // The box draws its frame in the console's own characters (line drawing
  // in UTF-8). Keys are read as bytes whatever the locale.
  std::setlocale(LC_ALL, "");
  auto env = confmerge::platform::make_posix_env(".");
  auto dialog = confmerge::make_console_dialog(*env);
  return confmerge::run(*env, *dialog, folder_name());
}
