// vexlo.idl, from which the type library is built, held against the method
// table: the same methods in the same order, each with its identifier, its
// parameter and the way the parameter is passed.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "vexlo/component/methods.h"
#include "vexlo/values/utf8.h"

namespace vexlo::component {
namespace {

struct IdlMethod {
  unsigned long id;
  std::string name;
  std::string params;  // as written, spaces squeezed
};

std::string Squeezed(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == ' ' || c == '\t') {
      if (!out.empty() && out.back() != ' ') out += ' ';
    } else {
      out += c;
    }
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

std::vector<IdlMethod> MethodsOfIdl() {
  std::ifstream in(VEXLO_IDL_PATH);
  EXPECT_TRUE(in) << "cannot read " << VEXLO_IDL_PATH;
  std::stringstream text;
  text << in.rdbuf();
  const std::string idl = text.str();
  std::vector<IdlMethod> out;
  const std::regex method(R"(\[id\((0x[0-9A-Fa-f]+)\)\]\s*HRESULT\s+(\w+)\s*\(([^)]*)\)\s*;)");
  for (std::sregex_iterator it(idl.begin(), idl.end(), method), end; it != end; ++it)
    out.push_back({std::stoul((*it)[1].str(), nullptr, 16), (*it)[2].str(), Squeezed((*it)[3].str())});
  return out;
}

// The parameter list the table says the method has.
std::string ParamsOf(const MethodSpec& m) {
  std::string param = ToUtf8(m.param);
  std::string out;
  switch (m.pass) {
    case Pass::kNone:
      break;
    case Pass::kValue:
      out = "[in] VARIANT " + param;
      break;
    case Pass::kReference:
      out = "[in, out] VARIANT* " + param;
      break;
    case Pass::kContext:
      out = "[in] IDispatch** " + param;
      break;
  }
  if (m.hasResult) out += out.empty() ? "[out, retval] VARIANT*" : ", [out, retval] VARIANT*";
  return out;
}

TEST(Idl, DeclaresTheMethodsOfTheTable) {
  const std::vector<IdlMethod> idl = MethodsOfIdl();
  ASSERT_EQ(idl.size(), kMethodCount);
  for (std::size_t n = 0; n < kMethodCount; ++n) {
    const MethodSpec& m = kMethods[n];
    SCOPED_TRACE(ToUtf8(m.name));
    EXPECT_EQ(idl[n].name, ToUtf8(m.name));
    EXPECT_EQ(idl[n].id, static_cast<unsigned long>(m.id));
    EXPECT_EQ(idl[n].params, ParamsOf(m));
  }
}

}  // namespace
}  // namespace vexlo::component
