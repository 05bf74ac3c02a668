// The host's documents and PNG pictures: the input is a document, then
// optionally a line "%%PNG" and the bytes of the picture "pic.png" beside
// it. A first line "#options NAME=VALUE ..." gives job options, "#printer
// C500" prints on the colour model. The document is printed through the
// graphics library as the print command does.
#include <cstdint>
#include <sstream>
#include <string>

#include "machine.h"
#include "print.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Machine();
  std::string text(reinterpret_cast<const char*>(data), size), picture;
  const size_t cut = text.find("\n%%PNG\n");
  if (cut != std::string::npos) {
    picture = text.substr(cut + 7);
    text.resize(cut + 1);
  }
  PrintRequest request;
  request.printer = u"Tessamar M600";
  for (std::istringstream lines(text); ;) {
    std::string line;
    if (!std::getline(lines, line) || line.empty() || line[0] != '#') break;
    std::istringstream words(line);
    std::string word;
    words >> word;
    if (word == "#printer" && words >> word && word == "C500") request.printer = u"Tessamar C500";
    if (word == "#options")
      while (words >> word && request.options.size() < 16) request.options.push_back(word);
  }
  fuzz::WriteMachineFile("doc/pic.png", picture);
  fuzz::WriteMachineFile("doc/doc.odoc", text);
  request.document = fuzz::Machine() + "/doc/doc.odoc";
  request.output = fuzz::Machine() + "/doc/job.prn";
  PrintDocument(request);
  return 0;
}
