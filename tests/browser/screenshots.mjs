// Draws the screenshots of the SpamBox (also searched), an unknown page, the settings page (also with a refused
// log-on) and the FriendList (also asking to confirm an add) in docs/, at a desktop and at a phone width: a real
// grelvane from a temporary program folder with a few spam files, no mail server needed.
// Usage (tools/screenshot-pages.sh runs it): GRELVANE_PROGRAM_DIR=<program folder> node screenshots.mjs <docs folder>
import { mkdirSync, utimesSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { freePort, launchBrowser, startGrelvane } from './support/grelvane.mjs';

const kSpam = [
  ['Prize Desk <winner@lucky-draw.example>', 'You have won a holiday for two', 3100],
  ['Pharmacy Online <deals@cheap-meds.example>', 'Cheap meds, no prescription needed', 2200],
  ['Anna Berg <anna.berg@example.org>', 'Minutes of Tuesday\'s meeting', 14800],
  ['Security Team <alert@bank-verify.example>', 'Your account has been suspended', 5200],
  ['Crypto Club <profit@coin-boost.example>', 'Double your savings in 7 days', 1900],
  ['Newsletter <news@shop.example>', 'Weekend sale: 70% off everything', 48000],
  ['Customer Care Department of the International Lottery Board <claims@lottery.example>',
    'Your application for the grand prize draw has been accepted, please confirm', 2600],
  ['Apple Support <support@xn--80ak6aa92e.com>', 'Your Apple ID was locked', 2100],
  ['=?utf-8?q?B=C3=BCcherei?= <info@xn--bcher-kva.example>', 'Neue Bücher für Sie', 3900],
];
const outFolder = process.argv[2] ?? 'docs';
const account = { POP_ACCOUNT: 'demo', POP_PASSWORD: 'demo-password' };

const grelvane = await startGrelvane({ ...account, EMAIL_ADDRESS: 'demo@example.org', POP_SERVER: 'pop.example.org',
  SMTP_SERVER: 'smtp.example.org', HTTP_PORT_CFG: await freePort() });
const spam = join(grelvane.folder, 'spam');
mkdirSync(spam, { recursive: true });
const now = Math.floor(Date.now() / 1000);
kSpam.forEach(([from, subject, size], i) => {
  const file = join(spam, `demo-${i}.txt`);
  const body = 'Lorem ipsum dolor sit amet.\r\n'.repeat(Math.ceil(size / 30));
  writeFileSync(file, `From: ${from}\r\nSubject: ${subject}\r\nDate: Fri, 18 Dec 2026 09:${10 + i}:00 +0000\r\n\r\n${body}`);
  utimesSync(file, now - 3600 * i, now - 3600 * i);
});

// <stem>-desktop.png and <stem>-phone.png of the page as it is; `fullPage` says for which the whole page, `ready`
// readies each width.
async function shoot(page, stem, fullPage = () => false, ready = async () => {}) {
  for (const [name, width, height] of [['desktop', 1280, 800], ['phone', 390, 844]]) {
    await page.setViewportSize({ width, height });
    await ready();
    await page.screenshot({ path: join(outFolder, `${stem}-${name}.png`), fullPage: fullPage(name) });
  }
}

const browser = await launchBrowser();
try {
  const page = await browser.context.newPage();
  await page.goto(`${grelvane.address}/`);
  await page.fill('input[name=POP_ACCOUNT]', account.POP_ACCOUNT);
  await page.fill('input[name=POP_PASSWORD]', account.POP_PASSWORD);
  await page.click('button[type=submit]');
  await page.waitForURL(/displaySpambox\.htm/);
  const spamBox = page.url();
  await page.check('input[name=R2]');
  await page.check('input[name=D0]');
  await page.check('input[name=D1]');
  await shoot(page, 'spambox', (name) => name === 'phone');
  await page.fill('input[name=q]', 'apple');
  await page.press('input[name=q]', 'Enter');
  await page.waitForURL(/q=apple/);
  await page.setViewportSize({ width: 390, height: 844 });
  await page.screenshot({ path: join(outFolder, 'spambox-search-phone.png'), fullPage: true });
  const notFound = page.url().replace(/displayspambox\.htm/, 'nosuchpage.htm');
  await page.goto(notFound);
  await shoot(page, 'notfound');
  await page.goto(spamBox);
  await page.click('nav >> text=Config');
  await shoot(page, 'settings', () => true);
  // As a save whose POP3 log-on the server refused leaves the page.
  const refused = "Saved, but the POP3 server refused the log-on: -ERR [AUTH] Authentication failed.";
  await page.goto(`${page.url()}&popnote=${encodeURIComponent(refused)}`);
  await shoot(page, 'settings-refused', () => false, () => page.locator('#pop-note').scrollIntoViewIfNeeded());

  // The FriendList with a few entries, after an add; then the confirmation of an entry that would let through
  // most of the SpamBox.
  writeFileSync(join(grelvane.folder, 'data', 'friendlist.txt'),
    ['@family.example.org', 'club-newsletter@sports.example.org', 'colleague@work.example.com'].join('\r\n') + '\r\n');
  await page.click('nav >> text=FriendList');
  await page.fill('#addtolist', 'anna.berg@example.org');
  await page.click('button:text-is("Add")');
  await page.waitForSelector('.banner');
  await shoot(page, 'friendlist', (name) => name === 'phone');
  await page.fill('#addtolist', '.example');
  await page.click('button:text-is("Add")');
  await page.waitForSelector('.confirm');
  await shoot(page, 'friendlist-confirm');
  console.log(`screenshots of ${spamBox.replace(/\?.*/, '')} and the other pages in ${outFolder}`);
} finally {
  await browser.close();
  await grelvane.stop();
}
