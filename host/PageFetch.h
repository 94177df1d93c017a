#pragma once
// Fetching a camera's page for --page URL, as a browser would open it: one
// GET through platform/HttpRequest.h (its size cap, no redirects), with the
// credentials the URL carries. Qt-free.
#include "host/PageReader.h"
#include "platform/PropertyBag.h"

#include <string>
#include <vector>

namespace tavrel::host {

// True for a --page argument that is a URL rather than a file.
bool IsPageUrl(const std::string& page);

struct FetchedPage {
    std::vector<PageObject> objects; // at least one unless `error` is set
    // IP, Port and WebPort of the page's own host and port, and the URL's
    // credentials: the object parameters a page without IP falls back on.
    platform::PropertyBag pageHostParams;
    std::string error; // for the user; empty on success
};

// http://[USER:PASSWORD@]HOST[:PORT][/PATH]. A page that fails to arrive,
// answers other than 200, is not HTML, or has no <object> is an error.
FetchedPage FetchPage(const std::string& url);

// The objects of a page text, or why there are none ("" on success).
std::string ReadPageText(const std::string& html, std::vector<PageObject>& objects);

} // namespace tavrel::host
