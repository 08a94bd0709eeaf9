#include "driver/entry.h"

int main(int argc, char** argv) { return histo::HistoMain(argc, argv); }
