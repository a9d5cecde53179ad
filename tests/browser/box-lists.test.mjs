// The two box lists as a user scans them, at a desktop and a phone width: empty boxes that say so, counts in the
// navigation, senders by name with look-alike domains in their ASCII form, a click that copies what the FriendList
// matches, the search field (a plain GET form) and a batch from a searched page, whole texts cut by the cell with
// their tooltip, and the page of an unknown address.
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readdirSync, readFileSync, utimesSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { launchBrowser, logIn, rigEnvironment, rigSettings } from './support/grelvane.mjs';
import { deliver, newMailbox, startOnMailbox } from './support/mailbox.mjs';

const baseSettings = await rigSettings();
const skip = baseSettings ? false : 'the test rig is not running (GRELVANE_RIG)';
const rig = rigEnvironment();
const kWidths = [1280, 390];
const kLongName = 'Customer Satisfaction Department of the International Lottery Board';
const kLongSubject = 'Your application for the grand prize draw has been accepted, please confirm your details';

let grelvane;
let browser;
let page;
let user;

before(async () => {
  if (skip) return;
  user = newMailbox(rig);
  grelvane = await startOnMailbox(rig, user, baseSettings);
  browser = await launchBrowser();
  page = await browser.context.newPage();
  await logIn(page, grelvane.address, user);
});

after(async () => {
  await browser?.close();
  await grelvane?.stop();
});

const navText = async () => (await page.innerText('header.top nav')).replace(/\s+/g, ' ');
const rowTexts = () => page.locator('table.mail tbody tr').allInnerTexts();
const senderLink = (text) => page.locator('table.mail tbody a[onclick]', { hasText: text });

async function atEachWidth(check) {
  try {
    for (const width of kWidths) {
      await page.setViewportSize({ width, height: 800 });
      await check(width);
    }
  } finally {
    await page.setViewportSize({ width: 1280, height: 800 });
  }
}

test('empty boxes say so, and the navigation counts what it knows', { skip }, async () => {
  assert.match(await navText(), /SpamBox \(0\) Inbox FriendList/, 'no Inbox count before a listing');
  await atEachWidth(async (width) => {
    await page.click('nav >> text=SpamBox');
    assert.deepEqual((await rowTexts()).map((text) => text.trim()), ['No spam caught yet'], `at ${width} px`);
    assert.ok(await page.locator('table.mail tr.empty').isVisible());
    await page.click('nav >> text=Inbox');
    assert.deepEqual((await rowTexts()).map((text) => text.trim()), ['The mailbox is empty'], `at ${width} px`);
    assert.match(await navText(), /SpamBox \(0\) Inbox \(0\) /);
  });
});

test('senders show by name, look-alike domains in ASCII, and a click copies what the FriendList matches', { skip },
  async () => {
    deliver(rig, user, [
      'From: Apple Support <joe@xn--80ak6aa92e.com>\r\nSubject: Your account\r\n\r\nVerify now.\r\n',
      'From: =?utf-8?q?B=C3=BCcherei?= <info@bücher.example>\r\nSubject: Neue Bücher\r\n\r\nHallo.\r\n',
      'From: plain@example.org\r\nSubject: No name\r\n\r\nHi.\r\n',
    ]);
    await page.click('nav >> text=Inbox');
    assert.match(await navText(), /Inbox \(3\)/);
    const senders = (await page.locator('table.mail tbody td:nth-child(1)').allInnerTexts()).map((s) => s.trim());
    assert.deepEqual(senders, ['Apple Support <joe@xn--80ak6aa92e.com>',
      'Bücherei <info@xn--bcher-kva.example> (bücher.example)', 'plain@example.org']);
    assert.doesNotMatch(await page.innerText('table.mail'), /аррӏе/, 'the Cyrillic look-alike is never shown');

    await senderLink('Apple Support').click();
    assert.equal(await page.inputValue('#addtolist'), 'joe@xn--80ak6aa92e.com');
    await senderLink('Bücherei').click();
    assert.equal(await page.inputValue('#addtolist'), 'info@bücher.example', 'the domain as the message wrote it');
    await senderLink('Apple Support').click();
    await page.click('button:has-text("Add to FriendList")');
    await page.waitForURL(/displayinbox\.htm/i);
    const friends = readFileSync(join(grelvane.folder, 'data', 'friendlist.txt'), 'utf8');
    assert.match(friends, /^joe@xn--80ak6aa92e\.com\r$/m);

    // The entry the click made lets that sender through; the others are spam (copied only, in test mode).
    await page.click('nav >> text=Filter now');
    await page.waitForURL(/displayspambox\.htm/i);
    assert.match(await navText(), /SpamBox \(2\)/);
    const spam = (await page.locator('table.mail tbody td:nth-child(1)').allInnerTexts()).join('\n');
    assert.match(spam, /Bücherei/);
    assert.doesNotMatch(spam, /Apple Support/);
  });

// Files in the spam folder as a filter run leaves them, the newest first.
function addSpamFiles(entries) {
  const folder = join(grelvane.folder, 'spam');
  mkdirSync(folder, { recursive: true });
  const newest = Math.floor(Date.now() / 1000) + 100;
  entries.forEach(([name, from, subject], i) => {
    const file = join(folder, `${name}.txt`);
    writeFileSync(file, `From: ${from}\r\nSubject: ${subject}\r\nDate: Fri, 18 Dec 2026 10:00:00 +0000\r\n\r\nx\r\n`);
    utimesSync(file, newest - i, newest - i);
  });
}

test('the search lists what matches by sender or subject, and its batch acts on those rows only', { skip },
  async () => {
    const offers = Array.from({ length: 20 }, (_, i) => [`offer-${i}`, `Shop ${i} <shop${i}@x.test>`, `Offer ${i}`]);
    addSpamFiles([['lottery', `${kLongName} <claims@lottery.example>`, kLongSubject], ...offers,
      ['invoice', 'Billing <bills@pay.example>', 'Invoice overdue']]);
    await page.click('nav >> text=SpamBox');
    assert.match(await navText(), /SpamBox \(24\)/);

    await atEachWidth(async (width) => {
      await page.fill('input[name=q]', 'INVOICE');
      await page.click('form.search button');
      await page.waitForURL(/displayspambox\.htm\?s=[A-Z]{64}&msg=0&q=INVOICE$/);
      assert.deepEqual((await rowTexts()).length, 1, `at ${width} px`);
      assert.match((await rowTexts())[0], /Billing <bills@pay\.example>/);
      assert.equal(await page.inputValue('input[name=q]'), 'INVOICE', 'the field keeps the search');
      await page.fill('input[name=q]', 'shop1');
      await page.press('input[name=q]', 'Enter');
      await page.waitForURL(/q=shop1$/);
      assert.match(await page.textContent('h1.pagedesc'), /\(showing 1 - 11 of 11\)/, 'shop1 and shop10 to shop19');
      await page.fill('input[name=q]', 'nothing like it');
      await page.press('input[name=q]', 'Enter');
      await page.waitForURL(/q=nothing\+like\+it$/);
      assert.deepEqual((await rowTexts()).map((text) => text.trim()), ['No message matches \u201cnothing like it\u201d']);
      assert.ok(await page.evaluate(() => document.documentElement.scrollWidth <= window.innerWidth), `${width} px`);
    });

    // A searched page's boxes stand for their own messages: deleting the one found deletes that file alone.
    await page.fill('input[name=q]', 'invoice');
    await page.press('input[name=q]', 'Enter');
    await page.waitForURL(/q=invoice$/);
    await page.locator('table.mail tbody input[name^=D]').check();
    // Waits from before the click: the page drops the note from its address as soon as it loads.
    await Promise.all([page.waitForURL(/displayspambox\.htm\?s=[A-Z]{64}&note=/i, { timeout: 30000 }),
      page.click('button:has-text("Restore and delete ticked messages")')]);
    assert.match(await page.innerText('.banner'), /Deleted from the SpamBox: spam from bills@pay\.example/);
    const files = readdirSync(join(grelvane.folder, 'spam'));
    assert.equal(files.length, 23);
    assert.ok(!existsSync(join(grelvane.folder, 'spam', 'invoice.txt')));
    assert.match(await navText(), /SpamBox \(23\)/);
  });

test('a long sender and subject show whole, cut by the cell with an ellipsis, the whole text in the tooltip', { skip },
  async () => {
    await page.click('nav >> text=SpamBox');
    const row = page.locator('table.mail tbody tr', { hasText: 'lottery.example' });
    await atEachWidth(async (width) => {
      for (const [cell, whole] of [[1, `${kLongName} <claims@lottery.example>`], [3, kLongSubject]]) {
        const clip = row.locator(`td:nth-child(${cell}) .clip`);
        assert.equal(await clip.getAttribute('title'), whole);
        const shown = await clip.locator('.whole').evaluate((span) => ({
          text: span.innerText,
          cut: span.scrollWidth > span.clientWidth || span.scrollHeight > span.clientHeight,
          ellipsis: getComputedStyle(span).textOverflow,
        }));
        assert.equal(shown.text, whole, `the whole text is there at ${width} px`);
        assert.ok(shown.cut, `the cell cuts it at ${width} px`);
        assert.equal(shown.ellipsis, 'ellipsis');
        assert.equal(await clip.locator('.cut').isVisible(), false, 'the fixed cut is for pages without the style');
      }
      assert.ok(await page.evaluate(() => document.documentElement.scrollWidth <= window.innerWidth), `${width} px`);
    });
  });

test('a page shows the banner it was sent with once: its address drops the note, so a reload shows none',
  { skip }, async () => {
    const id = /s=([A-Z]{64})/.exec(page.url())[1];
    for (const box of ['displayspambox.htm', 'displayinbox.htm', 'displayfriendlist.htm']) {
      await page.goto(`${grelvane.address}/${box}?s=${id}&note=Deleted%20from%20the%20SpamBox%3A%20one&msg=0`);
      assert.equal((await page.innerText('.banner')).trim(), 'Deleted from the SpamBox: one', box);
      assert.equal(new URL(page.url()).search, `?s=${id}&msg=0`, `${box} keeps the rest of its address`);
      await page.reload();
      assert.equal(await page.locator('.banner').count(), 0, `${box} after a reload`);
      assert.match(await navText(), /SpamBox \(\d+\) Inbox/, `${box} is still the page of the session`);
    }
  });

test('an unknown address is a 404 page in the frame that holds no session id', { skip }, async () => {
  const id = /s=([A-Z]{64})/.exec(page.url())[1];
  await atEachWidth(async (width) => {
    const answer = await page.goto(`${grelvane.address}/nosuchpage.htm?s=${id}`);
    assert.equal(answer.status(), 404);
    assert.ok(await page.locator('header.top').isVisible(), 'the frame of every page');
    assert.equal(await page.locator('header.top nav').isVisible(), false, 'no links that would need the session');
    assert.match(await page.innerText('main'), /Unrecognized page: nosuchpage\.htm\?s=…/);
    assert.equal((await page.content()).includes(id), false, `no session id at ${width} px`);
    assert.ok(await page.evaluate(() => document.documentElement.scrollWidth <= window.innerWidth), `${width} px`);
  });
});
