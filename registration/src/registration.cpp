/*
 * Lists the registry keys and values that describe the component to COM, as data only; nothing is
 * written here. ClassRegistration places each value under the class key or the ProgID key, and
 * ClassKeys returns those two roots, so a value under another root needs an entry there too.
 */
#include "vexlo/registration/registration.h"

#include "vexlo/component/guids.h"

namespace vexlo::registration {

using component::kClsidFunctionText;
using component::kLibidText;
using component::kProgId;

namespace {
std::u16string ClassKey() { return std::u16string(u"CLSID\\").append(kClsidFunctionText); }
}  // namespace

std::vector<RegistryValue> ClassRegistration() {
  const std::u16string cls = ClassKey();
  const std::u16string prog(kProgId);
  return {
      {cls, {}, u"function"},
      {cls + u"\\InprocServer32", {}, {}, true},
      {cls + u"\\InprocServer32", u"ThreadingModel", u"Apartment"},
      {cls + u"\\ProgID", {}, prog},
      {cls + u"\\TypeLib", {}, std::u16string(kLibidText)},
      {cls + u"\\Version", {}, u"1.0"},
      {prog, {}, u"function"},
      {prog + u"\\CLSID", {}, std::u16string(kClsidFunctionText)},
  };
}

std::vector<std::u16string> ClassKeys() { return {ClassKey(), std::u16string(kProgId)}; }

}  // namespace vexlo::registration
