// The dispatch identifiers of the page objects' members, one set for all of
// them so that a member shared by several objects (Item, Count, Cookies) has
// one number. DISPID_VALUE is the default member.
#pragma once

#include "vexlo/platform/com.h"

namespace vexlo::server::ids {

enum : DISPID {
  kItem = DISPID_VALUE,
  kCount = 1,
  kKey,
  kServerVariables,
  kQueryString,
  kForm,
  kCookies,
  kTotalBytes,
  kBinaryRead,
  kWrite,
  kWriteBlock,
  kEnd,
  kRedirect,
  kClear,
  kFlush,
  kBuffer,
  kContentType,
  kCharset,
  kCodePage,
  kStatus,
  kAddHeader,
  kAppendToLog,
  kIsClientConnected,
  kExpires,
  kPath,
  kDomain,
  kSecure,
  kHasKeys,
  kCreateObject,
  kHTMLEncode,
  kURLEncode,
  kMapPath,
  kScriptTimeout,
  kContents,
  kSessionID,
  kTimeout,
  kAbandon,
  kLock,
  kUnlock,
  kRemove,
  kRemoveAll,
  kApplication,
  kRequest,
  kResponse,
  kServer,
  kSession,
  kNewEnum = DISPID_NEWENUM,
};

}  // namespace vexlo::server::ids
