/*
 * Makes the logo's folder and writes the fly-through scene into it. Folder errors arrive through
 * an error code, not an exception, and an existing folder is no error.
 */
#include "tools/datakit/logowriters.h"

#include <filesystem>
#include <system_error>

#include "tools/datakit/coursewriters.h"
#include "tools/datakit/imagewriters.h"

namespace datakit {

bool WriteDemoLogo(const std::string& folder) {
  const std::filesystem::path dir = std::filesystem::path(folder) / "DATA" / "MENU" / "COM";
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return false;
  return WriteFileBytes((dir / "logo.ob").string(), ClumpFile(FlyThroughSceneFile()));
}

}  // namespace datakit
