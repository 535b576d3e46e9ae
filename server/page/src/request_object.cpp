// Request and its collections: QueryString, Form, Cookies, ServerVariables,
// and the values of one name.
#include <algorithm>
#include <cstring>
#include <span>

#include "page_object_base.h"
#include "vexlo/pageobjects/interfaces.h"

namespace vexlo::server {
namespace {

// The values of one name (Request.Form("a")): the default value is the
// values joined with ", " (Empty when there is none), with Count, Item(i)
// and For Each. The field is the page's own, read in place.
class Values final : public PageTable<Values> {
 public:
  // field: null for a name that is absent.
  Values(StatePtr s, const pages::Field* field) : TableObject(nullptr, u"Request", std::move(s)), field_(field) {}

 private:
  using Row = MemberRow<Values>;

  std::span<const std::u16string> All() const {
    if (field_ == nullptr) return {};
    return field_->values;
  }
  // Request.Form("a") alone: the values joined; Request.Form("a")(i): one of them.
  Variant Item(const Args& a) {
    if (a.size() == 0 || Missing(a[0])) return Joined();
    std::span<const std::u16string> values = All();
    return Text(values[IndexArg(a[0], values.size())]);
  }
  Variant Count(const Args&) { return Long(static_cast<long>(All().size())); }
  Variant Enumerate(const Args&) {
    std::vector<Variant> items;
    for (const auto& v : All()) items.push_back(Text(v));
    return EnumOf(std::move(items));
  }
  Variant Joined() const {
    if (field_ == nullptr) return {};
    if (field_->values.size() == 1) return Text(field_->values[0]);
    return Text(pages::JoinValues(*field_));
  }

 public:
  static constexpr Row kMembers[] = {
      {u"Item", DISPID_VALUE, kOptionalArg, &Values::Item, nullptr},
      {u"Count", 1, kNoArgs, &Values::Count, nullptr},
      {u"_NewEnum", DISPID_NEWENUM, kNoArgs, &Values::Enumerate, nullptr},
  };

 private:
  const pages::Field* field_;  // in the page's state, which this object holds
};

enum class Source { kQuery, kForm, kCookies, kVariables };

// Request.QueryString, .Form, .Cookies and .ServerVariables: Item(name or
// index) gives the values of a name, Key(i) the name, Count and For Each the
// names; the collection itself as text is the whole query or body.
class Collection final : public PageTable<Collection> {
 public:
  Collection(StatePtr s, Source source) : TableObject(nullptr, u"Request", std::move(s)), source_(source) {}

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
  static bool Holds(PageState& st, Source source, std::u16string_view name) {
    if (source == Source::kVariables) return !st.Variable(name).empty();
    return Fields(st, source).Find(name) != nullptr;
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
        return TextOfBytes(st.route->query);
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
  using Row = MemberRow<Collection>;

  // The collection alone is the whole query, body, cookie header or head.
  Variant Item(const Args& a) {
    if (a.size() == 0 || Missing(a[0])) return Whole(S());
    return Lookup(state_, source_, a[0]);
  }
  Variant Key(const Args& a) {
    const pages::FieldSet& fields = Fields(S(), source_);
    return Text(fields.All()[IndexArg(a[0], fields.size())].name);
  }
  Variant Count(const Args&) { return Long(static_cast<long>(Fields(S(), source_).size())); }
  Variant Enumerate(const Args&) {
    std::vector<Variant> items;
    for (const pages::Field& f : Fields(S(), source_).All()) items.push_back(Text(f.name));
    return EnumOf(std::move(items));
  }

 public:
  static constexpr Row kMembers[] = {
      {u"Item", DISPID_VALUE, kOptionalArg, &Collection::Item, nullptr},
      {u"Key", 1, kOneArg, &Collection::Key, nullptr},
      {u"Count", 2, kNoArgs, &Collection::Count, nullptr},
      {u"_NewEnum", DISPID_NEWENUM, kNoArgs, &Collection::Enumerate, nullptr},
  };

 private:
  Source source_;
};

class Request final : public PageTable<Request> {
 public:
  explicit Request(StatePtr s) : TableObject(&pageobjects::kIID_IRequest, u"Request", std::move(s)) {}

 private:
  using Row = MemberRow<Request>;

  // Request(name): the query, the form, the cookies, then the server variables.
  Variant Item(const Args& a) {
    std::u16string name = TextArg(a[0]);
    for (Source src : {Source::kQuery, Source::kForm, Source::kCookies, Source::kVariables}) {
      if (Collection::Holds(S(), src, name)) return Collection::Lookup(state_, src, a[0]);
    }
    return NewObject<Values>(state_, nullptr);
  }
  Variant ServerVariables(const Args& a) { return Part(Source::kVariables, a); }
  Variant QueryString(const Args& a) { return Part(Source::kQuery, a); }
  Variant Form(const Args& a) { return Part(Source::kForm, a); }
  Variant Cookies(const Args& a) { return Part(Source::kCookies, a); }
  Variant TotalBytes(const Args&) { return Long(static_cast<long>(S().request->body.size())); }
  // The collection alone, or the values of one name or index in it.
  Variant Part(Source src, const Args& a) {
    if (a.size() == 0) return NewObject<Collection>(state_, src);
    return Collection::Lookup(state_, src, a[0]);
  }
  // BinaryRead(count): up to count bytes of the body not read before, as a
  // byte array; count is set to the number given.
  Variant BinaryRead(const Args& a) {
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

 public:
  static constexpr Row kMembers[] = {
      {u"Item", DISPID_VALUE, kOneArg, &Request::Item, nullptr},
      {u"ServerVariables", 1, kOptionalArg, &Request::ServerVariables, nullptr},
      {u"QueryString", 2, kOptionalArg, &Request::QueryString, nullptr},
      {u"Form", 3, kOptionalArg, &Request::Form, nullptr},
      {u"Cookies", 4, kOptionalArg, &Request::Cookies, nullptr},
      {u"TotalBytes", 5, kNoArgs, &Request::TotalBytes, nullptr},
      {u"BinaryRead", 6, kOneArg, &Request::BinaryRead, nullptr},
  };

 private:
  std::size_t read_ = 0;
};

}  // namespace

platform::ComPtr<IDispatch> MakeRequest(const StatePtr& state) { return Make<Request>(state); }

}  // namespace vexlo::server
