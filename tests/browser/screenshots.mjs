// Draws the screenshots of the SpamBox (also searched, and in the dark scheme), a message view, an unknown page,
// the settings page (also with a refused log-on), the FriendList (also asking to confirm an add) and a new install's
// set-up form in docs/, at a desktop and at a phone width: a real grelvane from a temporary program folder with a few
// spam files, no mail server needed. With the test rig running (GRELVANE_RIG), also the Inbox, an Inbox message and
// the banner of a Not spam click.
// Usage (tools/screenshot-pages.sh runs it): GRELVANE_PROGRAM_DIR=<program folder> node screenshots.mjs <docs folder>
import { mkdirSync, utimesSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { freePort, launchBrowser, logIn, rigEnvironment, rigSettings, startGrelvane } from './support/grelvane.mjs';
import { deliver, newMailbox, startOnMailbox } from './support/mailbox.mjs';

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

// A message view opened by its row's subject link, in this tab.
async function openView(page, subject) {
  const href = await page.locator('table.mail tbody a', { hasText: subject }).getAttribute('href');
  await page.goto(new URL(href, page.url()).href);
}

// The Inbox, one of its messages and a Not spam banner need the mail servers.
async function shootMailPages(browser, rig) {
  const user = newMailbox(rig);
  const mail = await startOnMailbox(rig, user, await rigSettings());
  try {
    const at = (hour) => `Mon, 04 Jan 2027 ${hour}:00 +0000`;
    deliver(rig, user, [
      ['Anna Berg <anna.berg@example.org>', 'Minutes of Tuesday\'s meeting', at('08:12')],
      ['Security Team <alert@bank-verify.example>', 'Your account has been suspended', at('08:40')],
      ['Jonas Weber <jonas@example.net>', 'Photos from the weekend', at('09:05')],
    ].map(([from, subject, date]) => `From: ${from}\r\nTo: ${user.address}\r\nSubject: ${subject}\r\nDate: ${date}\r\n\r\n` +
      'Hello,\r\n\r\nhere it is, as promised.\r\n'));
    mkdirSync(join(mail.folder, 'spam'), { recursive: true });
    for (const [name, from, subject] of [['caught-1', 'Lena Fischer <lena@example.org>', 'Your invoice for December'],
      ['caught-2', 'Prize Desk <winner@lucky-draw.example>', 'You have won a holiday for two']]) {
      writeFileSync(join(mail.folder, 'spam', `${name}.txt`), `From: ${from}\r\nTo: ${user.address}\r\nSubject: ` +
        `${subject}\r\nDate: Mon, 04 Jan 2027 07:30:00 +0000\r\n\r\nPlease find it attached.\r\n\r\n`);
    }
    const page = await browser.context.newPage();
    await logIn(page, mail.address, user);
    await page.click('nav >> text=Inbox');
    await shoot(page, 'inbox', () => true);
    await openView(page, 'Your account has been suspended');
    await shoot(page, 'inbox-view', () => true);
    await page.click('nav >> text=SpamBox');
    await Promise.all([page.waitForURL(/&note=/, { timeout: 30000 }),
      page.locator('table.mail tbody tr', { hasText: 'Your invoice' }).locator('button:has-text("Not spam")').click()]);
    await shoot(page, 'notspam-banner');
  } finally {
    await mail.stop();
  }
}

// The set-up form of a new install, with the answer of a log-on that failed.
async function setupShots(page) {
  const fresh = await startGrelvane({ HTTP_PORT_CFG: await freePort() });
  try {
    await page.goto(`${fresh.address}/`);
    await page.fill('input[name=POP_SERVER]', 'pop.example.org');
    await page.fill('input[name=POP_ACCOUNT]', 'demo');
    await page.fill('input[name=POP_PASSWORD]', 'demo-password');
    await page.fill('input[name=EMAIL_ADDRESS]', 'demo@example.org');
    await Promise.all([page.waitForNavigation(), page.click('button[type=submit]')]);
    await shoot(page, 'setup', () => true);
  } finally {
    await fresh.stop();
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
  await openView(page, 'Minutes of Tuesday');
  await shoot(page, 'message-view', () => true);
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
  await page.goto(spamBox);
  await page.emulateMedia({ colorScheme: 'dark' });
  await shoot(page, 'spambox-dark', (name) => name === 'phone');
  await page.emulateMedia({ colorScheme: 'light' });
  await setupShots(page);
  const rig = rigEnvironment();
  if (rig) await shootMailPages(browser, rig);
  console.log(`screenshots of ${spamBox.replace(/\?.*/, '')} and the other pages${rig ? ', the Inbox' : ''} in ${outFolder}`);
} finally {
  await browser.close();
  await grelvane.stop();
}
