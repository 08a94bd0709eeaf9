#include "report/state_report.h"

#include <string>

#include "common/cp437.h"
#include "driver/run.h"

namespace histo {

void ReportMessage(Run& run, MessageKind kind, std::string_view address, int copies) {
  ++run.state.ErrorCount;
  OutputFile& f = *run.stateFile;
  switch (kind) {
    case kUncalledCard:
      f.Write(" Fiche "), f.Write(address), f.WriteLine(" non appelée."_cp);
      break;
    case kMissingCalledCard:
      f.Write(" Fiche appelée "_cp), f.Write(address), f.WriteLine(" n'existe pas.");
      break;
    case kMissingFirstCard:
      f.Write(" première fiche "_cp), f.Write(run.params.FirstCard.view());
      f.WriteLine(" n'existe pas - Erreur bloquante.");
      break;
    case kDuplicateCard:
      f.Write(std::to_string(copies)), f.Write(" exemplaires de la fiche "), f.Write(address);
      f.WriteLine(".");
      break;
    case kBadCalledAddress:
      f.Write(" Appel de la fiche "), f.Write(address), f.WriteLine(" non conforme.");
      break;
    case kBadCardAddress:
      f.Write(" Adresse de fiche "), f.Write(address), f.WriteLine(" non conforme.");
      break;
    case kNoSource:
      for (const auto& line : run.state.NoSourceLines) f.WriteLine(line.view());
      break;
  }
}

void WriteListingHeading(Run& run) {
  OutputFile& x = *run.crossReference;
  x.LineEnd();
  x.WriteLine(std::string(43, '*'));
  x.WriteLine(Cp(" Fichier => Adr Fiche => Adr Fiche appelée"));
}

void CompleteStateFile(Run& run) {
  run.crossReference->Close();
  const std::string& crossReference = run.crossReference->path();
  InputFile listing(run.fs, crossReference);
  static constexpr size_t kBlock = 1 << 16;
  std::unique_ptr<char[]> block(new char[kBlock]);
  int64_t at = 0;
  for (;;) {
    size_t got = listing.ReadAt(at, block.get(), kBlock);
    if (got == 0) break;
    run.stateFile->Write(block.get(), got);
    at += static_cast<int64_t>(got);
  }
  run.stateFile->Close(/*sync=*/true);
  listing.Close();
  if (int e = run.fs.Remove(crossReference)) Fail(FsOp::kRemove, crossReference, e);
  run.crossReference.reset();
}

void CommitStateFile(Run& run) {
  const std::string& work = run.stateFile->path();
  std::string name = run.params.StateFileName.str();
  if (int e = run.fs.Rename(work, name)) Fail(FsOp::kRename, work + " to " + name, e);
  run.stateFile.reset();
}

}  // namespace histo
