// The book's PDF where histo is built without cairo and Pango (the Windows
// build): it says so, and the EPUB is still written.
#include "export/book_pdf.h"

namespace histo {

bool WriteBookPdf(const Book&, PageFormat, const std::string&, std::string* error) {
  *error = "ce programme est construit sans cairo ni Pango : pas de livre en PDF";
  return false;
}

}  // namespace histo
