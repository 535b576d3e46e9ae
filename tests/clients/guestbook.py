"""What the guestbook (examples/guestbook.asp) must answer to a post, and
the reading of what it did answer, for the proxy and load tests.

A post is judged as the page judges it: chkrq refuses a referer that is not
an http or https address whose host is exactly the server's name (no user
name; a port, a path, a query may follow); then the name, trimmed of
spaces, must count 1 to 20 with Chinese characters counted twice (a name
longer than 100 characters is refused before it is counted); then the
e-mail address must pass ChkEmail; then the message must not be empty, at
most 16,000 characters long and count at most 32,000 (ChkLen of a copy).
A post that is not taken shows the question and the form again, filled
with what was sent (the name as ChkLen left it).
The texts used here keep to what those rules decide plainly (ASCII and
characters of code page 936, addresses clearly good or clearly bad).
"""

import html
import http.client
import re
import urllib.parse

PAGE = "/guestbook.asp"
NAME_GUARD = 100  # characters, before ChkLen, whose count is a 16-bit integer
MESSAGE_LIMIT = 16000  # characters, before ChkLen
MESSAGE_FIELD = 32000  # ChkLen's count of the message
LONG_NAME_PROBLEM = "姓名太长"
NAME_PROBLEM = "请填写姓名（最多十个汉字）"
EMAIL_PROBLEM = "电子邮件地址不正确"
MESSAGE_PROBLEM = "请填写留言"
LONG_MESSAGE_PROBLEM = "留言太长（最多一万六千字）"

_thanks = re.compile(r"谢谢，(.*?)（(.*?)）！", re.S)
_message = re.compile(r'<div class="message">(.*?)</div>', re.S)
_code = re.compile(r"确认码：<strong>(.*?)</strong>", re.S)
_name_field = re.compile(r'<input name="name"[^>]*\bvalue="([^"]*)"')


def count(text):
    """ChkLen's count under code page 936 for the texts of these tests:
    a character outside ASCII is double-byte there."""
    return sum(1 if ord(c) < 128 else 2 for c in text)


def same_site(referer, server_name):
    """chkrq's rule: a page of this server, whatever its path; the host as the
    server names itself, letter for letter (the scheme in any case)."""
    m = re.match(r"(?i:https?)://([^/?#]*)", referer)
    if not m or not server_name or "@" in m.group(1):
        return False
    host, _, port = m.group(1).partition(":")
    return host == server_name and (":" not in m.group(1) or re.fullmatch(r"[0-9]+", port))


def expect(fields, referer, server_name):
    """("refused" | "asked" | "accepted", problem or None) for a post."""
    if not same_site(referer, server_name):
        return "refused", None
    if len(fields.get("name", "")) > NAME_GUARD:
        return "asked", LONG_NAME_PROBLEM
    name = fields.get("name", "").strip(" ")
    size = count(name)
    if size == 0 or size > 20:
        return "asked", NAME_PROBLEM
    if not fields.get("email_ok"):
        return "asked", EMAIL_PROBLEM
    msg = fields.get("msg", "")
    if msg == "":
        return "asked", MESSAGE_PROBLEM
    if len(msg) > MESSAGE_LIMIT or count(msg.strip(" ")) > MESSAGE_FIELD:
        return "asked", LONG_MESSAGE_PROBLEM
    return "accepted", None


def encode(fields):
    """The form body of a post (fields may carry it ready made as _body)."""
    return urllib.parse.urlencode({k: fields.get(k, "") for k in ("name", "email", "msg")}, encoding="utf-8")


def post(conn, fields, referer, host, cookie=None, extra=None):
    """Posts the form on an open connection; gives (status, headers, body text)."""
    body = fields.get("_body") or encode(fields).encode("ascii")
    headers = {"Host": host, "Content-Type": "application/x-www-form-urlencoded"}
    if referer:
        headers["Referer"] = referer
    if cookie:
        headers["Cookie"] = cookie
    headers.update(extra or {})
    conn.request("POST", PAGE, body=body, headers=headers)
    response = conn.getresponse()
    text = response.read().decode("utf-8", "replace")
    return response.status, response.getheaders(), text


def check(fields, referer, server_name, status, body, refusal, ip=None):
    """Problems with an answer of the guestbook to a post; [] when it is the
    page the post must give. ip, when given, is what getIP must answer."""
    kind, problem = expect(fields, referer, server_name)
    if status != 200:
        return [f"status {status}, expected 200 ({kind})"]
    if kind == "refused":
        if not body.endswith(refusal):
            return ["a foreign referer was not refused with the warning and the credit line"]
        if "谢谢" in body or "确认码" in body:
            return ["the page went on after the refusal"]
        return []
    if refusal in body:
        return [f"refused, expected {kind}"]
    if kind == "asked":
        if problem not in html.unescape(body):
            return [f"expected the question {problem!r}"]
        if "确认码" in body:
            return ["an invalid post was taken"]
        field = _name_field.search(body)
        name = fields.get("name", "")
        if len(name) <= NAME_GUARD:
            name = name.strip(" ")  # ChkLen trimmed it
        if not field:
            return ["the form is not shown again with the name"]
        if html.unescape(field.group(1)) != name:
            return [f"the name field holds {field.group(1)[:60]!r}, expected {name[:60]!r}"]
        return []
    errors = []
    thanks, message, code = _thanks.search(body), _message.search(body), _code.search(body)
    if not (thanks and message and code):
        return [f"not the page of an accepted post: {body[:200]!r}"]
    name = fields["name"].strip(" ")
    if html.unescape(thanks.group(1)) != name or "<" in thanks.group(1):
        errors.append(f"name shown as {thanks.group(1)[:60]!r}, expected {name[:60]!r} encoded")
    if ip is not None and html.unescape(thanks.group(2)) != ip:
        errors.append(f"address shown as {thanks.group(2)!r}, expected {ip!r}")
    if "<" in thanks.group(2):
        errors.append(f"the address was written as markup: {thanks.group(2)!r}")
    parts = message.group(1).split("<br />")
    lines = fields["msg"].split("\r\n")
    if [html.unescape(p) for p in parts] != lines or any("<" in p or ">" in p for p in parts):
        errors.append("the message is not shown encoded with <br /> for its line breaks")
    if not re.fullmatch(r"[A-Z0-9]{6}", code.group(1)):
        errors.append(f"code {code.group(1)!r} is not six letters and digits")
    return errors


def connect(port, source="127.0.0.1", timeout=30):
    return http.client.HTTPConnection("127.0.0.1", port, timeout=timeout, source_address=(source, 0))
