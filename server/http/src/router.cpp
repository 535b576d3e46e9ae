/*
 * Turns a request into a Route: a page to run, an open file to send, or a ready answer for a
 * redirect or refusal. RouteRequest splits the target, has ResolveRequestPath map the path to a
 * file, then picks by the kind of file, with StaticFile handling what is neither page nor source.
 * A file opened while its final path was asked is carried along so that it need not be opened
 * again. ServerVariablesOf gathers what a page is told of the request and its route.
 */
#include "vexlo/server/http/router.h"

#include <fstream>

#include "vexlo/server/http/error_answer.h"

namespace vexlo::server {
namespace {

// opened: the file already open to read, or empty.
void StaticFile(const HttpRequest& request, Route& route, std::unique_ptr<std::istream> opened) {
  if (request.method != "GET" && request.method != "HEAD") {
    route.answer = ErrorAnswer(405, "Files are served to GET and HEAD only.");
    route.answer.headers.emplace_back("Allow", "GET, HEAD");
    return;
  }
  std::unique_ptr<std::istream> file =
      opened ? std::move(opened) : std::make_unique<std::ifstream>(route.page.where.file, std::ios::binary);
  std::error_code ec;
  std::uintmax_t size = std::filesystem::file_size(route.page.where.file, ec);
  // An open that failed or a size that cannot be read gives 403, before route.kind says there is a
  // file.
  if (!*file || ec) {
    route.answer = ErrorAnswer(403, "The file cannot be read.");
    return;
  }
  route.kind = Route::Kind::kFile;
  route.file = std::move(file);
  route.size = size;
  route.answer = HttpAnswer();
  route.answer.headers.emplace_back("Content-Type", route.page.where.contentType);
}

}  // namespace

Route RouteRequest(const SiteFiles& files, const HttpRequest& request) {
  Route route;
  std::string_view target = request.target;
  std::size_t q = target.find('?');
  PageRoute& page = route.page;
  // With no '?', q is npos and substr takes the whole target; "/a.asp?x=1" gives "/a.asp" and
  // "x=1".
  page.path = std::string(target.substr(0, q));
  page.query = q == std::string_view::npos ? std::string() : std::string(target.substr(q + 1));
  // The file last opened as its final path was asked, and that path (the
  // root's, asked after it, opens nothing).
  std::unique_ptr<std::istream> opened;
  std::filesystem::path openedAt;
  pages::FinalPath finalPath = files.finalPath;
  if (files.finalPathOpening) {
    // Captures locals by reference, so it may be called only until RouteRequest returns.
    finalPath = [&](const std::filesystem::path& file) {
      // A page is run, not read here: its path alone.
      if (pages::IsPageFile(file)) return files.finalPath(file);
      std::unique_ptr<std::istream> now;
      std::filesystem::path final = files.finalPathOpening(file, now);
      // A call that opens nothing leaves the earlier stream and its path in place.
      if (now) {
        opened = std::move(now);
        openedAt = final;
      }
      return final;
    };
  }
  pages::PathResult resolved = pages::ResolveRequestPath(files.root, page.path, finalPath, files.staticTypes);
  if (!resolved.ok()) {
    const pages::PathError& refused = resolved.error();
    if (refused.status == 301) {
      route.answer = ErrorAnswer(301, "This folder is at " + refused.redirect);
      // Tests q, not the query, so a bare trailing '?' is kept in the redirect.
      route.answer.headers.emplace_back("Location",
                                        refused.redirect + (q == std::string_view::npos ? "" : "?" + page.query));
      route.answer.logNote = refused.reason;
      return route;
    }
    // A refusal with status 0 is answered as 404.
    route.answer = ErrorAnswer(refused.status != 0 ? refused.status : 404, refused.message);
    // The request's log line has the path already: its note does not repeat it.
    route.answer.logNote = refused.reason;
    return route;
  }
  page.where = std::move(resolved).value();
  const pages::ResolvedPath& where = page.where;
  if (pages::IsPageFile(where.file)) {
    if (request.method != "GET" && request.method != "HEAD" && request.method != "POST") {
      route.answer = ErrorAnswer(405, "Pages answer GET, HEAD and POST only.");
      route.answer.headers.emplace_back("Allow", "GET, HEAD, POST");
      return route;
    }
    route.kind = Route::Kind::kPage;
    return route;
  }
  // Include files and the application file are source: never sent.
  if (pages::IsSourceFile(where.file)) {
    route.answer = ErrorAnswer(404, "Not found.");
    return route;
  }
  // The stream may belong to another path asked during resolving; once it is dropped, StaticFile
  // opens where.file itself.
  if (opened && openedAt != where.file) opened.reset();
  StaticFile(request, route, std::move(opened));
  return route;
}

pages::ServerVariables ServerVariablesOf(const HttpRequest& request, const PageRoute& route) {
  pages::RequestInfo info;
  info.method = request.method;
  info.query = route.query;
  info.version = request.version;
  info.headers = request.headers;
  info.remoteAddr = request.remoteAddr;
  info.remotePort = request.remotePort;
  info.localAddr = request.localAddr;
  info.localPort = request.localPort;
  info.translated = &route.where.file;
  info.scriptName = route.where.virtualPath;
  // The length of the body as held, not the number in the Content-Length header.
  info.contentLength = request.body.size();
  return pages::ServerVariables(info);
}

}  // namespace vexlo::server
