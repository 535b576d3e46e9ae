// Where a request goes: answered at once (a refusal, a redirect, a static
// file read from disk in pieces), or run as a page on a worker.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <istream>
#include <memory>
#include <string>

#include "vexlo/pages/pages.h"
#include "vexlo/server/http/messages.h"

namespace vexlo::server {

// The route the HTTP side found for a page request: it travels with the
// request, so the page is routed once and its path resolved on disk once.
struct PageRoute {
  pages::ResolvedPath where;  // the page's file and its virtual path
  std::string path;           // the target's path part, still percent-encoded
  std::string query;          // after '?', or empty
};

struct Route {
  enum class Kind {
    kAnswer,  // answer: the whole answer
    kFile,    // answer: the head (status, Content-Type); the body is file, size bytes
    kPage,    // page: a page to run
  };
  Kind kind = Kind::kAnswer;
  HttpAnswer answer;
  std::unique_ptr<std::istream> file;  // open, binary, at its start
  std::uint64_t size = 0;
  PageRoute page;  // where for kFile too: the file the path leads to
};

// The files a site serves, as the HTTP side routes to them.
struct SiteFiles {
  std::filesystem::path root;
  pages::StaticTypes staticTypes = pages::StaticTypes::Builtin();
  pages::FinalPath finalPath = pages::CanonicalPath;  // the system's, for confinement to root
  // Where set, in place of finalPath while a request is routed: the final
  // path of a file, with the file opened to read into opened where it can be
  // read (else opened is left empty). A static file is then read through the
  // handle its path was judged on instead of being opened a second time.
  using FinalPathOpening =
      std::function<std::filesystem::path(const std::filesystem::path& file, std::unique_ptr<std::istream>& opened)>;
  FinalPathOpening finalPathOpening;
};

// The route of a request under the site's root; touches the disk but runs
// no script. Errors: an answer for each refusal: 301 to a folder's '/', 400,
// 403 or 404 from the path rules, 404 for a page's source files, 405 for a
// method a page or a file does not take, 403 for a file that cannot be
// opened.
Route RouteRequest(const SiteFiles& files, const HttpRequest& request);

// The server variables of a page request, from the request and its route:
// the one place that says which of them is which variable. Errors: none.
pages::ServerVariables ServerVariablesOf(const HttpRequest& request, const PageRoute& route);

}  // namespace vexlo::server
