// tarvelinko-xls-reader <file> <sheet index>
//
// Reads one sheet of an Excel 97-2003 workbook with FreeXL and writes it to
// standard output as lines of JSON: first {"name": "<sheet name>"}, then one
// [row, column, value] per filled cell (from 0; values as texts or numbers);
// or the single line {"error": "<French cause>"} when the file is no readable workbook.
//
// FreeXL cannot be trusted with outside files (crafted ones crash it), so the
// application runs this program instead of loading the library: a crash, a
// hang or a runaway allocation here ends this process, not the application.

#include <freexl.h>

#include <sys/resource.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <nlohmann/json.hpp>

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

// Far above what a real price list needs; a crafted sheet size stops here.
constexpr rlim_t kMaxMemoryBytes = rlim_t(1) << 30;
constexpr rlim_t kMaxCpuSeconds = 60;

void limitSelf() {
  rlimit cpu{kMaxCpuSeconds, kMaxCpuSeconds};
  setrlimit(RLIMIT_CPU, &cpu);
  // Address sanitizer reserves terabytes of address space up front.
  if (!kSanitized) {
    rlimit memory{kMaxMemoryBytes, kMaxMemoryBytes};
    setrlimit(RLIMIT_AS, &memory);
  }
}

std::string quoted(const std::string& text) {
  return nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

int fail(const std::string& cause) {
  std::printf("{\"error\": %s}\n", quoted(cause).c_str());
  return 0;
}

class Workbook {
 public:
  ~Workbook() {
    if (handle_) freexl_close(handle_);
  }
  int open(const char* path) { return freexl_open(path, &handle_); }
  const void* handle() const { return handle_; }

 private:
  const void* handle_ = nullptr;
};

// The cell as JSON, or empty when it holds nothing.
std::string valueOf(const FreeXL_CellValue& cell) {
  switch (cell.type) {
    case FREEXL_CELL_INT:
      return std::to_string(cell.value.int_value);
    case FREEXL_CELL_DOUBLE:
      return std::isfinite(cell.value.double_value) ? nlohmann::json(cell.value.double_value).dump() : std::string();
    case FREEXL_CELL_TEXT:
    case FREEXL_CELL_SST_TEXT:
    case FREEXL_CELL_DATE:
    case FREEXL_CELL_DATETIME:
    case FREEXL_CELL_TIME:
      return cell.value.text_value && *cell.value.text_value ? quoted(cell.value.text_value) : std::string();
    default:
      return {};
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <file> <sheet index>\n", argv[0]);
    return 2;
  }
  limitSelf();
  const long index = std::strtol(argv[2], nullptr, 10);

  Workbook book;
  const int rc = book.open(argv[1]);
  if (rc != FREEXL_OK)
    return fail(rc == FREEXL_FILE_NOT_FOUND ? "fichier introuvable"
                                            : "fichier illisible : ce n'est pas un classeur Excel");
  unsigned int info = 0;
  if (freexl_get_info(book.handle(), FREEXL_BIFF_PASSWORD, &info) == FREEXL_OK && info == FREEXL_BIFF_OBFUSCATED)
    return fail("classeur protégé par un mot de passe");
  unsigned int sheets = 0;
  if (freexl_get_info(book.handle(), FREEXL_BIFF_SHEET_COUNT, &sheets) != FREEXL_OK || index < 0 ||
      index >= long(sheets) || freexl_select_active_worksheet(book.handle(), static_cast<unsigned short>(index)) != FREEXL_OK)
    return fail("aucune feuille dans le classeur");
  const char* name = nullptr;
  if (freexl_get_worksheet_name(book.handle(), static_cast<unsigned short>(index), &name) != FREEXL_OK || !name)
    name = "";
  unsigned int rows = 0;
  unsigned short columns = 0;
  if (freexl_worksheet_dimensions(book.handle(), &rows, &columns) != FREEXL_OK)
    return fail("feuille « " + std::string(name) + " » illisible");

  std::string out = "{\"name\": " + quoted(name) + "}\n";
  for (unsigned int r = 0; r < rows; ++r) {
    for (unsigned short c = 0; c < columns; ++c) {
      FreeXL_CellValue cell;
      if (freexl_get_cell_value(book.handle(), r, c, &cell) != FREEXL_OK) continue;
      const std::string value = valueOf(cell);
      if (value.empty()) continue;
      out += "[" + std::to_string(r) + "," + std::to_string(c) + "," + value + "]\n";
      if (out.size() >= 1 << 16) {
        std::fwrite(out.data(), 1, out.size(), stdout);
        out.clear();
      }
    }
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
  return std::fflush(stdout) == 0 ? 0 : 1;
}
