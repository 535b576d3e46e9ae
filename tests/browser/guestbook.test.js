// The guestbook in headless Chromium: the browser writes the Referer by its
// own rules, and each test asserts the page the browser ends on.
//
// Started by tests/browser/run.py, which serves the test site with the page
// host and passes:
//   VEXLO_PORT      the host's port on 127.0.0.1
//   VEXLO_PROXY_PORT  nginx in front of the host, appending X-Forwarded-For
//   VEXLO_REFUSAL   the exact body of a refused post (warning, <br>, credit line)
//   VEXLO_OUT       the folder for the screenshot
//   VEXLO_CHROMIUM  the browser (default: chromium on PATH)
// www.example.com and attacker.example both lead to 127.0.0.1, so one host
// serves the site and the foreign page, under two names.
"use strict";

const assert = require("node:assert/strict");
const fs = require("node:fs");
const os = require("node:os");
const path = require("node:path");
const { after, before, test } = require("node:test");
const puppeteer = require("puppeteer-core");

const port = process.env.VEXLO_PORT;
const proxyPort = process.env.VEXLO_PROXY_PORT;
const refusal = process.env.VEXLO_REFUSAL;
const out = process.env.VEXLO_OUT || os.tmpdir();
if (!port || !refusal) throw new Error("VEXLO_PORT and VEXLO_REFUSAL must be set (run tests/browser/run.py)");
const site = `http://www.example.com:${port}`;
const foreign = `http://attacker.example:${port}`;
const warning = "警告！不允许从外部提交数据";

function chromiumPath() {
  if (process.env.VEXLO_CHROMIUM) return process.env.VEXLO_CHROMIUM;
  for (const dir of (process.env.PATH || "").split(path.delimiter)) {
    const file = path.join(dir || ".", "chromium");
    try {
      fs.accessSync(file, fs.constants.X_OK);
      return file;
    } catch {}
  }
  throw new Error("chromium is not on PATH: install Debian's chromium (tools/deps clients) or set VEXLO_CHROMIUM");
}

let browser;
let profile;

before(async () => {
  profile = fs.mkdtempSync(path.join(os.tmpdir(), "vexlo-chromium-"));
  const args = [
    "--disable-gpu",
    "--disable-quic",
    "--no-first-run",
    "--disable-background-networking",
    "--disable-component-update",
    "--disable-sync",
    "--disable-dev-shm-usage",
    "--host-resolver-rules=MAP www.example.com 127.0.0.1, MAP attacker.example 127.0.0.1",
  ];
  // Chromium's sandbox cannot start as root; users never run it so.
  if (process.getuid?.() === 0) args.push("--no-sandbox");
  browser = await puppeteer.launch({
    executablePath: chromiumPath(),
    headless: true,
    userDataDir: profile,
    args,
    protocolTimeout: 30000,
  });
});

after(async () => {
  await browser?.close();
  fs.rmSync(profile, { recursive: true, force: true });
});

async function newPage() {
  const page = await browser.newPage();
  page.setDefaultTimeout(20000);
  page.setDefaultNavigationTimeout(20000);
  return page;
}

// Opens a page with the guestbook's form, types into its fields and posts it
// with its own submit button; gives the response of the post.
async function post(page, url, fields) {
  const shown = await page.goto(url);
  assert.equal(shown.status(), 200, `GET ${url}`);
  for (const [name, text] of Object.entries(fields)) {
    const field = await page.$(`form [name="${name}"]`);
    assert.ok(field, `the form has no field ${name}`);
    await field.evaluate((e) => (e.value = ""));
    await field.type(text);
  }
  const [response] = await Promise.all([page.waitForNavigation(), page.click('form [type="submit"]')]);
  return { shown, response };
}

// What the browser shows of a refusal: the warning, the line break, the
// credit line's link text; nothing else of the page.
const refusalText = `${warning}\n${refusal.replace(/^.*<a [^>]*>(.*)<\/a>$/, "$1")}`;

// The answer ends with the refusal, and the browser shows nothing else.
async function assertRefused(page, response) {
  const body = await response.text();
  assert.ok(body.endsWith(refusal), `the answer does not end with the warning, <br> and the credit line:\n${body}`);
  assert.equal(await page.evaluate(() => document.body.innerText), refusalText);
  const link = await page.$eval("body a", (a) => [a.getAttribute("href"), a.textContent]);
  assert.deepEqual(link, refusal.match(/<a href='(.*)'>(.*)<\/a>$/).slice(1));
}

test("a post from the guestbook's own form is accepted", async () => {
  const page = await newPage();
  try {
    const message = "<b>你好</b> & 'hi'\n第二行 \"quoted\"";
    const { response } = await post(page, `${site}/guestbook.asp`, {
      name: "  张三丰  ",
      email: "zhang.san@example.cn",
      msg: message,
    });
    assert.equal(response.status(), 200);
    assert.equal(response.request().method(), "POST");
    const text = await page.evaluate(() => document.body.innerText);
    assert.ok(text.includes("谢谢，张三丰（"), `the trimmed name is not shown:\n${text}`);
    // The message shows as typed text, its line break as a <br> element.
    const shown = await page.$eval(".message", (e) => ({
      html: e.innerHTML,
      breaks: e.querySelectorAll("br").length,
      elements: e.children.length,
      text: e.innerText,
    }));
    assert.equal(shown.breaks, 1, shown.html);
    assert.equal(shown.elements, 1, `markup of the message became elements: ${shown.html}`);
    assert.equal(shown.html, "&lt;b&gt;你好&lt;/b&gt; &amp; 'hi'<br>第二行 \"quoted\"");
    // As the page wrote it: formatbody's tag for the line break the browser sent (CR LF).
    const raw = (await response.text()).match(/<div class="message">(.*?)<\/div>/s);
    assert.ok(raw, "no message in the answer");
    assert.equal(raw[1].split("<br />").length, 2, raw[1]);
    assert.ok(!/[\r\n]/.test(raw[1]), `a line break left in the message: ${JSON.stringify(raw[1])}`);
    const code = await page.$eval("strong", (e) => e.textContent);
    assert.match(code, /^[A-Z0-9]{6}$/);
    // A person checks this picture: the Chinese text must be glyphs, not boxes.
    fs.mkdirSync(out, { recursive: true });
    const file = path.join(out, "guestbook-accepted.png");
    await page.screenshot({ path: file, fullPage: true });
    console.log(`screenshot: ${file}`);
  } finally {
    await page.close();
  }
});

test("a form of another site posted on load is refused", async () => {
  const page = await newPage();
  try {
    const target = `${site}/guestbook.asp`;
    const posted = page.waitForResponse((r) => r.url() === target && r.request().method() === "POST");
    // The foreign page posts while it loads, which may cut its own load short.
    await page.goto(`${foreign}/attack.html`, { waitUntil: "domcontentloaded" }).catch(() => {});
    const response = await posted;
    await page.waitForFunction((url) => location.href === url && document.readyState === "complete", {}, target);
    assert.match(response.request().headers().referer ?? "", /^http:\/\/attacker\.example:\d+\//);
    await assertRefused(page, response);
  } finally {
    await page.close();
  }
});

test("the guestbook's form served with Referrer-Policy: no-referrer is refused", async () => {
  const page = await newPage();
  try {
    const { shown, response } = await post(page, `${site}/guestbook-noreferrer.asp`, {
      name: "王五",
      email: "wang.wu@example.cn",
      msg: "no referer",
    });
    assert.equal(shown.headers()["referrer-policy"], "no-referrer");
    assert.equal(response.request().method(), "POST");
    assert.equal(response.request().headers().referer, undefined);
    await assertRefused(page, response);
  } finally {
    await page.close();
  }
});

test("an invalid e-mail address asks again and keeps the name", async () => {
  const page = await newPage();
  try {
    const { response } = await post(page, `${site}/guestbook.asp`, {
      name: " 李四 ",
      email: "li.si@@example",
      msg: "留言",
    });
    assert.equal(response.status(), 200);
    const text = await page.evaluate(() => document.body.innerText);
    assert.ok(text.includes("电子邮件地址不正确"), `no question about the address:\n${text}`);
    assert.ok(!text.includes("确认码"), "the post was taken");
    const name = await page.$eval('form [name="name"]', (e) => e.value);
    assert.equal(name.trim(), "李四");
    assert.ok(await page.$('form [type="submit"]'), "the form is not shown again");
  } finally {
    await page.close();
  }
});

test("through nginx the page shows the browser's address, not the proxy's", async () => {
  const page = await newPage();
  try {
    const { response } = await post(page, `http://www.example.com:${proxyPort}/guestbook.asp`, {
      name: "赵六",
      email: "zhao.liu@example.cn",
      msg: "behind a proxy",
    });
    assert.equal(response.status(), 200);
    // nginx reaches the host from 127.0.0.2 and forwards the browser's 127.0.0.1.
    const text = await page.evaluate(() => document.body.innerText);
    assert.ok(text.includes("谢谢，赵六（127.0.0.1）！"), `not the browser's address:\n${text}`);
  } finally {
    await page.close();
  }
});
