#include "export/book_pdf.h"

namespace histo {

bool WriteBookPdf(const Book&, PageFormat, const std::string&, std::string* error) {
  *error = "le livre en PDF n'est pas encore écrit par cette version";
  return false;
}

}  // namespace histo
