/*
 * Pulls bytes from a source into expat chunk by chunk and passes elements and text on to a
 * handler, with prefixes cut from element names. The C callbacks get the handler back through the
 * parser's user pointer. Reading ends at the source's first empty read or at the first error from
 * either side.
 */
#include "mx/xmlstream.h"

#include <expat.h>

#include <memory>
#include <string>

namespace mx {

namespace {

constexpr int kChunk = 256 * 1024;

struct ParserDeleter {
  void operator()(XML_ParserStruct* p) const { XML_ParserFree(p); }
};

void XMLCALL onStart(void* user, const XML_Char* name, const XML_Char** attrs) {
  static_cast<XmlHandler*>(user)->OnStart(xmlLocalName(name), XmlAttrs(attrs));
}

void XMLCALL onEnd(void* user, const XML_Char* name) {
  static_cast<XmlHandler*>(user)->OnEnd(xmlLocalName(name));
}

// The text is not null-terminated, and expat may deliver one run in several calls, so a handler
// has to join the pieces. The view holds only during the call.
void XMLCALL onText(void* user, const XML_Char* s, int len) {
  static_cast<XmlHandler*>(user)->OnText(std::string_view(s, static_cast<size_t>(len)));
}

}  // namespace

std::string_view xmlLocalName(std::string_view qname) {
  const size_t colon = qname.rfind(':');
  return colon == std::string_view::npos ? qname : qname.substr(colon + 1);
}

std::optional<std::string_view> XmlAttrs::Get(std::string_view local) const {
  std::optional<std::string_view> found;
  // Names and values alternate in one array that ends with a null name.
  for (const char** a = pairs_; a && a[0]; a += 2) {
    // No early exit, so the last match wins: with a:id="1" b:id="2", Get("id") gives 2.
    if (xmlLocalName(a[0]) == local) found = std::string_view(a[1]);
  }
  return found;
}

std::optional<Error> streamXml(const ByteSource& source, XmlHandler& handler, std::string_view what) {
  // Namespace processing stays off: names are matched by local name whatever their prefix, and an
  // undeclared prefix is not worth refusing a workbook for.
  std::unique_ptr<XML_ParserStruct, ParserDeleter> parser(XML_ParserCreate(nullptr));
  if (!parser) return Error{"xml: out of memory"};
  XML_Parser p = parser.get();
  XML_SetUserData(p, &handler);
  XML_SetElementHandler(p, onStart, onEnd);
  XML_SetCharacterDataHandler(p, onText);
  for (;;) {
    // Asked for anew in each round; the source writes straight into the parser's own memory.
    void* buf = XML_GetBuffer(p, kChunk);
    if (!buf) return Error{"xml: out of memory"};
    Result<size_t> got = source(static_cast<char*>(buf), kChunk);
    if (!got) return got.error();
    // The empty read is still handed to expat as the final chunk, so that a document cut short is
    // reported as an error.
    const bool last = *got == 0;
    if (XML_ParseBuffer(p, static_cast<int>(*got), last) != XML_STATUS_OK) {
      return Error{"xml: " + std::string(what) + ": " + XML_ErrorString(XML_GetErrorCode(p)) + " at line " +
                   std::to_string(XML_GetCurrentLineNumber(p))};
    }
    if (last) return std::nullopt;
  }
}

}  // namespace mx
