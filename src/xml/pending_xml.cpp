// PENDING: replaced by the XML reader implementation.
#include "xml/xml_document.h"
// Every operation that can fail reports failure and every getter gives an empty string: callers
// see a document that does not load, has no elements and leaves errorText() empty.
XmlDocument::XmlDocument() {}
XmlDocument::~XmlDocument() {}
bool XmlDocument::load(const char*) { return false; }
bool XmlDocument::setDocument(const char*) { return false; }
void XmlDocument::resetPosition() {}
bool XmlDocument::findElement(const char*) { return false; }
bool XmlDocument::intoElement() { return false; }
bool XmlDocument::outOfElement() { return false; }
std::string XmlDocument::getAttribute(const char*) const { return {}; }
std::string XmlDocument::getData() const { return {}; }
