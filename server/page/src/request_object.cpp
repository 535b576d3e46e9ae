// Request and its collections: QueryString, Form, Cookies, ServerVariables,
// and the values of one name.
#include <algorithm>
#include <cstring>
#include <span>

#include "page_object_base.h"
#include "vexlo/pageobjects/interfaces.h"

namespace vexlo::server {
namespace {

using namespace ids;

// The values of one name (Request.Form("a")): the default value is the
// values joined with ", " (Empty when there is none), with Count, Item(i)
// and For Each. The field is the page's own, read in place.
class Values final : public PageObject {
 public:
  // field: null for a name that is absent.
  Values(StatePtr s, const pages::Field* field)
      : PageObject(kMembers, nullptr, u"Request", std::move(s)), field_(field) {}

 protected:
  Variant Call(DISPID id, const Args& a) override {
    std::span<const std::u16string> values = All();
    switch (id) {
      case kItem:
        if (a.IsPut()) BadArguments(u"request values cannot be changed");
        if (a.size() == 0 || Missing(a[0])) return Joined();
        return Text(values[IndexArg(a[0], values.size())]);
      case kCount:
        return Long(static_cast<long>(values.size()));
      case kNewEnum: {
        std::vector<Variant> items;
        for (const auto& v : values) items.push_back(Text(v));
        return EnumOf(std::move(items));
      }
    }
    ThrowError(DISP_E_MEMBERNOTFOUND, u"no such member");
  }

 private:
  std::span<const std::u16string> All() const {
    if (field_ == nullptr) return {};
    return field_->values;
  }
  Variant Joined() const {
    if (field_ == nullptr) return {};
    if (field_->values.size() == 1) return Text(field_->values[0]);
    return Text(pages::JoinValues(*field_));
  }
  static constexpr Member kMembers[] = {{u"Item", kItem}, {u"Count", kCount}, {u"_NewEnum", kNewEnum}};
  const pages::Field* field_;  // in the page's state, which this object holds
};

enum class Source { kQuery, kForm, kCookies, kVariables };

// Request.QueryString, .Form, .Cookies and .ServerVariables: Item(name or
// index) gives the values of a name, Key(i) the name, Count and For Each the
// names; the collection itself as text is the whole query or body.
class Collection final : public PageObject {
 public:
  Collection(StatePtr s, Source source) : PageObject(kMembers, nullptr, u"Request", std::move(s)), source_(source) {}

  // The values of name, or of the field at an index (none when absent).
  static Variant Lookup(const StatePtr& s, Source source, const VARIANT& key) {
    // A server variable is text even when absent.
    static const pages::Field kNoVariable{u"", {u""}};
    const pages::FieldSet& fields = Fields(*s, source);
    if (source == Source::kVariables) {
      const pages::Field* f = fields.Find(TextArg(key));
      return NewObject<Values>(s, f != nullptr ? f : &kNoVariable);
    }
    if (IsNumberArg(key)) return NewObject<Values>(s, &fields.All()[IndexArg(key, fields.size())]);
    return NewObject<Values>(s, fields.Find(TextArg(key)));
  }
  static bool Has(PageState& st, Source source, std::u16string_view name) {
    if (source == Source::kVariables) return !st.Variable(name).empty();
    return Fields(st, source).Find(name) != nullptr;
  }

 protected:
  Variant Call(DISPID id, const Args& a) override {
    PageState& st = S();
    switch (id) {
      case kItem:
        if (a.IsPut()) BadArguments(u"request values cannot be changed");
        if (a.size() == 0 || Missing(a[0])) return Whole(st);
        return Lookup(state_, source_, a[0]);
      case kKey: {
        if (a.size() != 1) BadArguments(u"Key(index)");
        const pages::FieldSet& fields = Fields(st, source_);
        return Text(fields.All()[IndexArg(a[0], fields.size())].name);
      }
      case kCount:
        return Long(static_cast<long>(Fields(st, source_).size()));
      case kNewEnum: {
        std::vector<Variant> items;
        for (const pages::Field& f : Fields(st, source_).All()) items.push_back(Text(f.name));
        return EnumOf(std::move(items));
      }
    }
    ThrowError(DISP_E_MEMBERNOTFOUND, u"no such member");
  }

 private:
  static const pages::FieldSet& Fields(PageState& st, Source source) {
    switch (source) {
      case Source::kQuery:
        return st.QueryFields();
      case Source::kForm:
        return st.FormFields();
      case Source::kCookies:
        return st.Cookies();
      default:
        return st.Variables();
    }
  }
  Variant Whole(PageState& st) const {
    switch (source_) {
      case Source::kQuery:
        return TextOfBytes(st.query);
      case Source::kForm: {
        auto text = pages::DecodeText(st.request->body, st.codePage);
        return Text(text.ok() ? *text : FromUtf8(st.request->body));
      }
      case Source::kCookies:
        return Text(st.Variable(u"HTTP_COOKIE"));
      default:
        return Text(st.Variable(u"ALL_RAW"));
    }
  }
  static constexpr Member kMembers[] = {{u"Item", kItem}, {u"Key", kKey}, {u"Count", kCount}, {u"_NewEnum", kNewEnum}};
  Source source_;
};

class Request final : public PageObject {
 public:
  explicit Request(StatePtr s) : PageObject(kMembers, &pageobjects::kIID_IRequest, u"Request", std::move(s)) {}

 protected:
  Variant Call(DISPID id, const Args& a) override {
    PageState& st = S();
    switch (id) {
      case kServerVariables:
        return Part(Source::kVariables, a);
      case kQueryString:
        return Part(Source::kQuery, a);
      case kForm:
        return Part(Source::kForm, a);
      case kCookies:
        return Part(Source::kCookies, a);
      case kItem: {
        // Request(name): the query, the form, the cookies, then the server variables.
        if (a.size() != 1 || a.IsPut()) BadArguments(u"Request(name)");
        std::u16string name = TextArg(a[0]);
        for (Source src : {Source::kQuery, Source::kForm, Source::kCookies, Source::kVariables}) {
          if (Collection::Has(st, src, name)) return Collection::Lookup(state_, src, a[0]);
        }
        return NewObject<Values>(state_, nullptr);
      }
      case kTotalBytes:
        NoArgs(a, u"TotalBytes");
        return Long(static_cast<long>(st.request->body.size()));
      case kBinaryRead:
        return BinaryRead(a);
    }
    ThrowError(DISP_E_MEMBERNOTFOUND, u"no such member");
  }

 private:
  Variant Part(Source src, const Args& a) {
    if (a.IsPut()) BadArguments(u"request values cannot be changed");
    if (a.size() == 0) return NewObject<Collection>(state_, src);
    if (a.size() != 1) BadArguments(u"one name or index");
    return Collection::Lookup(state_, src, a[0]);
  }
  // BinaryRead(count): up to count bytes of the body not read before, as a
  // byte array; count is set to the number given.
  Variant BinaryRead(const Args& a) {
    if (a.size() != 1) BadArguments(u"BinaryRead(count)");
    long want = LongArg(a[0]);
    if (want < 0) Raise(ErrorNumber::kInvalidArgument);
    const std::string& body = S().request->body;
    std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(want), body.size() - read_);
    SAFEARRAY* arr = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(n));
    if (arr == nullptr) Raise(ErrorNumber::kOutOfMemory);
    if (n > 0) std::memcpy(arr->pvData, body.data() + read_, n);
    read_ += n;
    Variant out;
    out.Raw().vt = VT_ARRAY | VT_UI1;
    out.Raw().parray = arr;
    if (a[0].vt & VT_BYREF) {
      VARIANT& target = *const_cast<VARIANT*>(&a[0]);
      if (target.vt == (VT_BYREF | VT_VARIANT)) {
        Assign(*target.pvarVal, Long(static_cast<long>(n)));
      } else if (target.vt == (VT_BYREF | VT_I4)) {
        *target.plVal = static_cast<LONG>(n);
      }
    }
    return out;
  }
  static constexpr Member kMembers[] = {{u"ServerVariables", kServerVariables},
                                        {u"QueryString", kQueryString},
                                        {u"Form", kForm},
                                        {u"Cookies", kCookies},
                                        {u"Item", kItem},
                                        {u"TotalBytes", kTotalBytes},
                                        {u"BinaryRead", kBinaryRead}};
  std::size_t read_ = 0;
};

}  // namespace

platform::ComPtr<IDispatch> MakeRequest(const StatePtr& state) { return Make<Request>(state); }

}  // namespace vexlo::server
