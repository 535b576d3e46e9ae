// The registered type library held against the method table, and the version
// resource of the module.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "vexlo/component/methods.h"
#include "vexlo/pageobjects/interfaces.h"
#include "wine_host.h"

namespace vexlo::winehost {
namespace {

using platform::AsOle;
using platform::ComPtr;
using platform::View;

// The interface's operations after those of IDispatch, in order: the
// component's method table, which the library must agree with.
using component::kMethods;
using component::MethodSpec;
using component::Pass;

using pageobjects::kIID_IScriptingContext;

// The fallback makes a failed lookup show up as a readable mismatch in the caller's comparison.
// MEMBERID_NIL as the identifier asks for the name of the type itself.
std::u16string NameOf(ITypeInfo* info, MEMBERID id) {
  platform::Bstr name;
  if (FAILED(info->GetDocumentation(id, name.Put(), nullptr, nullptr, nullptr))) return u"<none>";
  return std::u16string(name.View());
}

class TypeLib : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(LoadRegTypeLib(kLibid, 1, 0, 0, lib_.Put()), S_OK);
    ASSERT_EQ(lib_->GetTypeInfoOfGuid(kIid, dispatch_.Put()), S_OK);
    HREFTYPE ref = 0;
    // Index -1 is the documented way from the dispatch side of a dual interface to its interface
    // side; it fails when the interface is not dual.
    ASSERT_EQ(dispatch_->GetRefTypeOfImplType(static_cast<UINT>(-1), &ref), S_OK) << "the interface is not dual";
    ASSERT_EQ(dispatch_->GetRefTypeInfo(ref, vtable_.Put()), S_OK);
  }

  // The class made by its programmatic identifier, in obj_, and its dual
  // interface, in iface_, for the tests that call it.
  void CreateObject() {
    HRESULT hr = E_FAIL;
    obj_ = CreateByProgId(&hr);
    ASSERT_EQ(hr, S_OK);
    ASSERT_EQ(obj_->QueryInterface(kIid, iface_.PutVoid()), S_OK);
  }

  ComPtr<ITypeLib> lib_;
  ComPtr<ITypeInfo> dispatch_;  // the dispatch side of _function
  ComPtr<ITypeInfo> vtable_;    // its interface side
  ComPtr<IDispatch> obj_;
  ComPtr<IUnknown> iface_;
};

TEST_F(TypeLib, LibraryIsVexloOneZeroNeutralWithTwoTypesAndNoHelp) {
  TLIBATTR* attr = nullptr;
  ASSERT_EQ(lib_->GetLibAttr(&attr), S_OK);
  EXPECT_TRUE(IsEqualGUID(attr->guid, kLibid));
  EXPECT_EQ(attr->lcid, 0u);
  EXPECT_EQ(attr->wMajorVerNum, 1);
  EXPECT_EQ(attr->wMinorVerNum, 0);
  EXPECT_EQ(attr->syskind, sizeof(void*) == 8 ? SYS_WIN64 : SYS_WIN32) << "a library of the module's own width";
  // The attribute block belongs to the library and must be given back to the object it came from.
  // The same pairing holds for the TYPEATTR and FUNCDESC blocks below.
  lib_->ReleaseTLibAttr(attr);

  platform::Bstr name, doc, help;
  // Index -1 asks for the library's own texts instead of those of one of its types.
  ASSERT_EQ(lib_->GetDocumentation(-1, name.Put(), doc.Put(), nullptr, help.Put()), S_OK);
  EXPECT_EQ(name.View(), u"vexlo");
  EXPECT_EQ(doc.View(), u"");
  EXPECT_EQ(help.View(), u"");

  ASSERT_EQ(lib_->GetTypeInfoCount(), 2u);
  std::vector<std::u16string> names;
  for (UINT i = 0; i < 2; ++i) {
    platform::Bstr n;
    ASSERT_EQ(lib_->GetDocumentation(static_cast<INT>(i), n.Put(), nullptr, nullptr, nullptr), S_OK);
    names.emplace_back(n.View());
  }
  // The order of the types in the library is not part of the check. After sorting, the underscore
  // comes before the letter f.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::u16string>{u"_function", u"function"}));
}

TEST_F(TypeLib, FunctionIsHiddenDualNonExtensibleAutomation) {
  TYPEATTR* attr = nullptr;
  ASSERT_EQ(dispatch_->GetTypeAttr(&attr), S_OK);
  EXPECT_EQ(attr->typekind, TKIND_DISPATCH);
  EXPECT_EQ(NameOf(dispatch_.Get(), MEMBERID_NIL), u"_function");
  const WORD dispatchFlags = attr->wTypeFlags;
  dispatch_->ReleaseTypeAttr(attr);

  ASSERT_EQ(vtable_->GetTypeAttr(&attr), S_OK);
  EXPECT_EQ(attr->typekind, TKIND_INTERFACE);
  // Both sides are hidden, dual and non-extensible; the interface side, the
  // one with the signatures, is the Automation-compatible one.
  for (WORD flag : {TYPEFLAG_FHIDDEN, TYPEFLAG_FDUAL, TYPEFLAG_FNONEXTENSIBLE, TYPEFLAG_FOLEAUTOMATION}) {
    EXPECT_EQ(attr->wTypeFlags & flag, flag) << "flag 0x" << std::hex << flag << " of 0x" << attr->wTypeFlags;
    if (flag != TYPEFLAG_FOLEAUTOMATION) {
      EXPECT_EQ(dispatchFlags & flag, flag)
          << "dispatch side: flag 0x" << std::hex << flag << " of 0x" << dispatchFlags;
    }
  }
  EXPECT_EQ(attr->cFuncs, 15);
  EXPECT_EQ(attr->cVars, 0);
  EXPECT_EQ(attr->cImplTypes, 1);
  vtable_->ReleaseTypeAttr(attr);
  HREFTYPE baseRef = 0;
  ComPtr<ITypeInfo> base;
  ASSERT_EQ(vtable_->GetRefTypeOfImplType(0, &baseRef), S_OK);
  ASSERT_EQ(vtable_->GetRefTypeInfo(baseRef, base.Put()), S_OK);
  ASSERT_EQ(base->GetTypeAttr(&attr), S_OK);
  EXPECT_TRUE(IsEqualGUID(attr->guid, IID_IDispatch)) << "derives from IDispatch";
  base->ReleaseTypeAttr(attr);
}

TEST_F(TypeLib, MethodsHaveTheirNamesIdentifiersAndParameterFlags) {
  // The index serves both the method table and the library, so a method that is missing or out of
  // order shows up as a wrong name, identifier or slot.
  for (UINT n = 0; n < component::kMethodCount; ++n) {
    const MethodSpec& m = kMethods[n];
    SCOPED_TRACE(Narrow(m.name));
    FUNCDESC* f = nullptr;
    ASSERT_EQ(vtable_->GetFuncDesc(n, &f), S_OK);
    EXPECT_EQ(f->memid, m.id);
    EXPECT_EQ(f->invkind, INVOKE_FUNC) << "a plain method, not a property";
    EXPECT_EQ(f->funckind, FUNC_PUREVIRTUAL);
    EXPECT_EQ(f->callconv, CC_STDCALL);
    // oVft is an offset in bytes. IUnknown takes three slots and IDispatch four more, so the first
    // method lies at 7 pointers: 28 bytes in a 32-bit module, 56 in a 64-bit one.
    EXPECT_EQ(f->oVft, static_cast<SHORT>((7 + n) * sizeof(void*))) << "after the seven of IDispatch";
    EXPECT_EQ(f->elemdescFunc.tdesc.vt, VT_HRESULT);
    EXPECT_EQ(f->cParamsOpt, 0);

    // A method takes at most one argument, and an empty parameter name in the table means that it
    // takes none. The result, where there is one, is an extra parameter at the end.
    const SHORT inputs = m.param.empty() ? 0 : 1;
    ASSERT_EQ(f->cParams, inputs + (m.hasResult ? 1 : 0));
    if (inputs == 1) {
      const ELEMDESC& p = f->lprgelemdescParam[0];
      // The table's way of passing decides the shape: by value is a VARIANT marked in, by
      // reference a pointer to a VARIANT marked in and out.
      switch (m.pass) {
        case Pass::kNone:
          ADD_FAILURE() << "a parameter for a method that takes none";
          break;
        case Pass::kValue:
          EXPECT_EQ(p.paramdesc.wParamFlags, PARAMFLAG_FIN);
          EXPECT_EQ(p.tdesc.vt, VT_VARIANT);
          break;
        case Pass::kReference:
          EXPECT_EQ(p.paramdesc.wParamFlags, PARAMFLAG_FIN | PARAMFLAG_FOUT);
          ASSERT_EQ(p.tdesc.vt, VT_PTR);
          EXPECT_EQ(p.tdesc.lptdesc->vt, VT_VARIANT);
          break;
        case Pass::kContext: {
          EXPECT_EQ(p.paramdesc.wParamFlags, PARAMFLAG_FIN);
          // A reference to the context's pointer: IDispatch* (VT_DISPATCH
          // is the pointer), or the host's IScriptingContext* where its type
          // library is referred to.
          ASSERT_EQ(p.tdesc.vt, VT_PTR);
          // Two shapes are accepted: a pointer to VT_DISPATCH, or a pointer to a pointer to a
          // named interface, which then has to be IScriptingContext.
          const TYPEDESC* target = p.tdesc.lptdesc;
          if (target->vt != VT_DISPATCH) {
            ASSERT_EQ(target->vt, VT_PTR);
            ASSERT_EQ(target->lptdesc->vt, VT_USERDEFINED);
            ComPtr<ITypeInfo> context;
            ASSERT_EQ(vtable_->GetRefTypeInfo(target->lptdesc->hreftype, context.Put()), S_OK);
            TYPEATTR* attr = nullptr;
            ASSERT_EQ(context->GetTypeAttr(&attr), S_OK);
            EXPECT_TRUE(IsEqualGUID(attr->guid, kIID_IScriptingContext));
            context->ReleaseTypeAttr(attr);
          }
          break;
        }
      }
    }
    if (m.hasResult) {
      // The result comes right after the inputs, so its index is 0 for a method without a
      // parameter and 1 for one with a parameter.
      const ELEMDESC& r = f->lprgelemdescParam[inputs];
      EXPECT_EQ(r.paramdesc.wParamFlags, PARAMFLAG_FOUT | PARAMFLAG_FRETVAL);
      ASSERT_EQ(r.tdesc.vt, VT_PTR);
      EXPECT_EQ(r.tdesc.lptdesc->vt, VT_VARIANT);
    }

    // The method's name, then its parameter's. The result's parameter is
    // unnamed in the source, but widl gives such a parameter a name of its
    // own ("a"), so only the first names are held to the table.
    BSTR names[4] = {};
    UINT count = 0;
    ASSERT_EQ(vtable_->GetNames(f->memid, names, 4, &count), S_OK);
    std::vector<std::u16string> got;
    // GetNames hands over strings that the caller must free. The adopting temporary frees each one
    // at the end of the statement, after its text has been copied into the vector.
    for (UINT i = 0; i < count; ++i) got.emplace_back(platform::Bstr::Adopt(names[i]).View());
    std::vector<std::u16string> want{std::u16string(m.name)};
    if (inputs == 1) want.emplace_back(m.param);
    // Guards the resize below, which is there to cut off a surplus name but would also pad a short
    // list with empty ones.
    ASSERT_GE(got.size(), want.size());
    got.resize(want.size());
    EXPECT_EQ(got, want);
    vtable_->ReleaseFuncDesc(f);
  }
}

TEST_F(TypeLib, DispatchSideFindsTheNamesInAnyLetterCase) {
  struct Row {
    std::u16string_view name;
    MEMBERID id;
  };
  const Row rows[] = {{u"formatbody", 0x6003000D},
                      {u"FORMATBODY", 0x6003000D},
                      {u"getip", 0x6003000C},
                      {u"OnStartPage", 0x60030000},
                      {u"onendpage", 0x6003000E}};
  for (const Row& row : rows) {
    std::u16string n(row.name);
    LPOLESTR names[] = {AsOle(n.data())};
    // Asks the type description directly, with no object involved, so this covers the library's
    // own lookup and not the instance's.
    MEMBERID id = 0;
    EXPECT_EQ(dispatch_->GetIDsOfNames(names, 1, &id), S_OK) << Narrow(row.name);
    EXPECT_EQ(id, row.id) << Narrow(row.name);
  }
}

TEST_F(TypeLib, ClassFunctionIsCreatableWithTheDefaultInterface) {
  ComPtr<ITypeInfo> cls;
  ASSERT_EQ(lib_->GetTypeInfoOfGuid(kClsid, cls.Put()), S_OK);
  TYPEATTR* attr = nullptr;
  ASSERT_EQ(cls->GetTypeAttr(&attr), S_OK);
  EXPECT_EQ(attr->typekind, TKIND_COCLASS);
  // Without this flag, tools that read the library would not offer the class for creation.
  EXPECT_EQ(attr->wTypeFlags & TYPEFLAG_FCANCREATE, TYPEFLAG_FCANCREATE);
  EXPECT_EQ(attr->cImplTypes, 1);
  cls->ReleaseTypeAttr(attr);
  EXPECT_EQ(NameOf(cls.Get(), MEMBERID_NIL), u"function");

  INT flags = 0;
  ASSERT_EQ(cls->GetImplTypeFlags(0, &flags), S_OK);
  // The default interface is the one a caller gets when declaring a variable of the class; it must
  // be the same interface the other tests examine.
  EXPECT_EQ(flags & IMPLTYPEFLAG_FDEFAULT, IMPLTYPEFLAG_FDEFAULT);
  HREFTYPE ref = 0;
  ComPtr<ITypeInfo> iface;
  ASSERT_EQ(cls->GetRefTypeOfImplType(0, &ref), S_OK);
  ASSERT_EQ(cls->GetRefTypeInfo(ref, iface.Put()), S_OK);
  ASSERT_EQ(iface->GetTypeAttr(&attr), S_OK);
  EXPECT_TRUE(IsEqualGUID(attr->guid, kIid));
  iface->ReleaseTypeAttr(attr);
}

TEST_F(TypeLib, TheObjectDescribesItselfWithTheSameInterface) {
  HRESULT hr = E_FAIL;
  ComPtr<IDispatch> obj = CreateByProgId(&hr);
  ASSERT_EQ(hr, S_OK);
  ComPtr<ITypeInfo> info;
  // An object that offers type information describes itself under index 0, and that description
  // must be of the registered interface.
  ASSERT_EQ(obj->GetTypeInfo(0, 0, info.Put()), S_OK);
  TYPEATTR* attr = nullptr;
  ASSERT_EQ(info->GetTypeAttr(&attr), S_OK);
  EXPECT_TRUE(IsEqualGUID(attr->guid, kIid));
  info->ReleaseTypeAttr(attr);
}

// An early-bound caller reaches each method at the slot the library gives and
// passes the arguments as the library describes them: a whole VARIANT by
// value (16 bytes on the stack of 32-bit Windows), a variable by reference.
TEST_F(TypeLib, EarlyBoundCallsReachTheSlotsTheLibraryNames) {
  ASSERT_NO_FATAL_FAILURE(CreateObject());

  struct Row {
    UINT n;  // place after the IDispatch operations
    std::u16string_view text;
    VARTYPE kind;  // of the result: VT_BOOL or VT_I2
    int value;
    std::u16string_view after;  // the argument afterwards
  };
  const Row rows[] = {
      {8, u"123", VT_BOOL, VARIANT_TRUE, u"123"},   // ChkNum, by value
      {8, u"12a", VT_BOOL, VARIANT_FALSE, u"12a"},  // ChkNum, by value
      {7, u"  ab  ", VT_I2, 2, u"ab"},              // ChkLen, by reference
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(Narrow(row.text));
    FUNCDESC* f = nullptr;
    ASSERT_EQ(vtable_->GetFuncDesc(row.n, &f), S_OK);
    const SHORT slot = f->oVft;
    const CALLCONV callconv = f->callconv;
    const bool byRef = f->lprgelemdescParam[0].tdesc.vt == VT_PTR;
    vtable_->ReleaseFuncDesc(f);

    Variant arg = Variant::Text(row.text), result, status;
    Variant argRef = Ref(arg), resultRef = Ref(result);
    VARIANTARG* args[] = {byRef ? &argRef.Raw() : &arg.Raw(), &resultRef.Raw()};
    VARTYPE types[] = {static_cast<VARTYPE>(byRef ? VT_BYREF | VT_VARIANT : VT_VARIANT), VT_BYREF | VT_VARIANT};
    ASSERT_EQ(
        DispCallFunc(iface_.Get(), static_cast<ULONG_PTR>(slot), callconv, VT_ERROR, 2, types, args, &status.Raw()),
        S_OK);
    EXPECT_EQ(status.Raw().scode, S_OK);
    ASSERT_EQ(result.Kind(), row.kind);
    EXPECT_EQ(row.kind == VT_BOOL ? result.Raw().boolVal : result.Raw().iVal, row.value);
    EXPECT_EQ(TextOf(arg.Raw()), row.after);
  }
}

// What a caller learns of a failure: a dispatch caller reads its exception
// record, so nothing of it stays on the thread (where it would describe a
// later failure that sets no error object of its own); an early-bound caller
// gets the status alone and reads the thread's error object.
TEST_F(TypeLib, OnlyAnEarlyBoundFailureLeavesTheThreadsErrorObject) {
  ASSERT_NO_FATAL_FAILURE(CreateObject());
  constexpr HRESULT kInvalidNull = static_cast<HRESULT>(0x800A005Eu);

  platform::ClearThreadErrorInfo();
  Variant null = Variant::Null(), result;
  Variant nullRef = Ref(null);
  DISPPARAMS params{&nullRef.Raw(), nullptr, 1, 0};
  ErrorRecord record;
  EXPECT_EQ(obj_->Invoke(0x60030007, IID_NULL, 0, DISPATCH_METHOD, &params, &result.Raw(), record.Put(), nullptr),
            DISP_E_EXCEPTION);
  EXPECT_EQ(record.Get().scode, kInvalidNull);
  EXPECT_EQ(record.Description(), u"Invalid use of Null");
  EXPECT_FALSE(platform::TakeThreadErrorInfo().has_value());

  FUNCDESC* f = nullptr;
  ASSERT_EQ(vtable_->GetFuncDesc(7, &f), S_OK);  // ChkLen
  const SHORT slot = f->oVft;
  const CALLCONV callconv = f->callconv;
  vtable_->ReleaseFuncDesc(f);
  Variant status, resultRef = Ref(result);
  VARIANTARG* args[] = {&nullRef.Raw(), &resultRef.Raw()};
  VARTYPE types[] = {VT_BYREF | VT_VARIANT, VT_BYREF | VT_VARIANT};
  ASSERT_EQ(DispCallFunc(iface_.Get(), static_cast<ULONG_PTR>(slot), callconv, VT_ERROR, 2, types, args, &status.Raw()),
            S_OK);
  EXPECT_EQ(status.Raw().scode, kInvalidNull);
  std::optional<platform::ThreadErrorInfo> object = platform::TakeThreadErrorInfo();
  ASSERT_TRUE(object.has_value());
  EXPECT_EQ(object->source, u"vexlo.function");
  EXPECT_EQ(object->description, u"Invalid use of Null");
}

TEST_F(TypeLib, NamedArgumentsAreTakenAsTheTypeLibraryDispatchTakesThem) {
  ASSERT_NO_FATAL_FAILURE(CreateObject());

  struct Row {
    DISPID id;
    DISPID named;
  };
  // ChkNum str:=, ChkNum with a name it has no parameter for, chkrq with a name.
  const Row rows[] = {{0x60030008, 0}, {0x60030008, 1}, {0x60030008, DISPID_UNKNOWN}, {0x60030001, 0}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.named);
    Variant oursArg = Variant::Text(u"12"), theirsArg = Variant::Text(u"12"), ours, theirs;
    DISPID named = row.named;
    DISPPARAMS oursParams{&oursArg.Raw(), &named, 1, 1};
    DISPPARAMS theirsParams{&theirsArg.Raw(), &named, 1, 1};
    ErrorRecord oursInfo, theirsInfo;
    UINT oursErr = 99, theirsErr = 99;
    HRESULT oursHr =
        obj_->Invoke(row.id, IID_NULL, 0, DISPATCH_METHOD, &oursParams, &ours.Raw(), oursInfo.Put(), &oursErr);
    HRESULT theirsHr = DispInvoke(iface_.Get(), vtable_.Get(), row.id, DISPATCH_METHOD, &theirsParams, &theirs.Raw(),
                                  theirsInfo.Put(), &theirsErr);
    // Both take the parameter's own name and refuse any other; Wine's
    // type-library dispatch refuses with DISP_E_BADPARAMCOUNT where the
    // documented status, ours, is DISP_E_PARAMNOTFOUND.
    EXPECT_EQ(SUCCEEDED(oursHr), SUCCEEDED(theirsHr)) << std::hex << oursHr << " " << theirsHr;
    if (SUCCEEDED(theirsHr)) {
      EXPECT_EQ(ours.Kind(), theirs.Kind());
      EXPECT_EQ(ours.Raw().boolVal, VARIANT_TRUE);
    } else {
      EXPECT_EQ(oursHr, DISP_E_PARAMNOTFOUND);
      EXPECT_EQ(oursErr, 0u);
    }
  }
}

// Reads a text entry of the version resource; false when it is absent.
bool VersionText(const std::vector<unsigned char>& block, std::u16string_view entry, std::u16string* value) {
  // The block's name is language and code page in hexadecimal: 0804 for Chinese (PRC) and 04B0,
  // which is 1200, for Unicode. It has to agree with the Translation entry checked in the test
  // below.
  std::u16string query = u"\\StringFileInfo\\080404B0\\" + std::u16string(entry);
  void* p = nullptr;
  UINT len = 0;
  // The pointer received points into the block, so the text is copied out before returning. On
  // failure the caller's string is left as it was.
  if (!VerQueryValueW(block.data(), AsOle(query.c_str()), &p, &len)) return false;
  const char16_t* text = static_cast<const char16_t*>(p);
  *value = (text == nullptr || len == 0) ? std::u16string() : std::u16string(text);
  return true;
}

TEST(Version, ResourceCarriesVersionsProductNameAndSelfRegisterMarker) {
  const std::u16string path = RegisteredModule();
  ASSERT_FALSE(path.empty());
  DWORD handle = 0;
  const DWORD size = GetFileVersionInfoSizeW(AsOle(path.c_str()), &handle);
  ASSERT_GT(size, 0u) << "no version resource in " << Narrow(path);
  std::vector<unsigned char> block(size);
  ASSERT_TRUE(GetFileVersionInfoW(AsOle(path.c_str()), 0, size, block.data()));

  void* p = nullptr;
  UINT len = 0;
  // The root query returns the fixed, language-neutral part of the resource.
  ASSERT_TRUE(VerQueryValueW(block.data(), AsOle(u"\\"), &p, &len));
  ASSERT_GE(len, sizeof(VS_FIXEDFILEINFO));
  const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(p);
  EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
  // The upper half of the word is the major number and the lower half the minor one, so 0x00010000
  // is 1.0.
  EXPECT_EQ(fixed->dwFileVersionMS, 0x00010000u);
  EXPECT_EQ(fixed->dwFileVersionLS, 0u);
  EXPECT_EQ(fixed->dwProductVersionMS, 0x00010000u);
  EXPECT_EQ(fixed->dwProductVersionLS, 0u);

  ASSERT_TRUE(VerQueryValueW(block.data(), AsOle(u"\\VarFileInfo\\Translation"), &p, &len));
  ASSERT_GE(len, 4u);
  // The entry is a list of word pairs, language first and then code page; only the first pair is
  // checked.
  const auto* translation = static_cast<const WORD*>(p);
  EXPECT_EQ(translation[0], 0x0804) << "Chinese (PRC)";
  EXPECT_EQ(translation[1], 1200) << "Unicode";

  std::u16string value;
  ASSERT_TRUE(VersionText(block, u"FileVersion", &value));
  EXPECT_EQ(value, u"1.00");
  ASSERT_TRUE(VersionText(block, u"ProductVersion", &value));
  EXPECT_EQ(value, u"1.00");
  ASSERT_TRUE(VersionText(block, u"ProductName", &value));
  EXPECT_EQ(value, u"vexlo");
  // Preset so that the empty text expected afterwards must have come from the entry. It is the
  // entry's presence, not its text, that marks the module.
  value = u"x";
  EXPECT_TRUE(VersionText(block, u"OLESelfRegister", &value)) << "the module registers itself";
  EXPECT_EQ(value, u"");
}

TEST(Version, TypeLibraryIsTheModulesOwnResource) {
  const std::u16string path = RegisteredModule();
  ASSERT_FALSE(path.empty());
  ComPtr<ITypeLib> lib;
  // The suffix picks type library resource 1 inside the module's file, and REGKIND_NONE keeps the
  // call from registering anything, so this check leaves the registry as it found it.
  ASSERT_EQ(LoadTypeLibEx(AsOle((path + u"\\1").c_str()), REGKIND_NONE, lib.Put()), S_OK);
  TLIBATTR* attr = nullptr;
  ASSERT_EQ(lib->GetLibAttr(&attr), S_OK);
  EXPECT_TRUE(IsEqualGUID(attr->guid, kLibid));
  lib->ReleaseTLibAttr(attr);
}

}  // namespace
}  // namespace vexlo::winehost
