// The contrast of every piece of text a page shows against the ground it is drawn on, as WCAG 2 computes it.
// The ground is each background colour from the root down to the text, laid over each other; opacity fades the
// text towards it. Background images are not looked at, so text must sit on a colour.

// Runs in the page: one entry per element that holds text of its own, or is a field that shows a value.
function textPairsInPage() {
  const parse = (text) => {
    const [r, g, b, a = 1] = text.match(/[\d.]+/g).map(Number);
    return { r, g, b, a };
  };
  const over = (top, ground) => ({
    r: top.r * top.a + ground.r * (1 - top.a),
    g: top.g * top.a + ground.g * (1 - top.a),
    b: top.b * top.a + ground.b * (1 - top.a),
    a: 1,
  });
  const dark = matchMedia('(prefers-color-scheme: dark)').matches &&
    getComputedStyle(document.documentElement).colorScheme.includes('dark');
  const canvas = dark ? { r: 18, g: 18, b: 18, a: 1 } : { r: 255, g: 255, b: 255, a: 1 };
  const groundOf = (element) => {
    const chain = [];
    for (let at = element; at; at = at.parentElement) chain.unshift(at);
    let ground = canvas;
    let opacity = 1;
    for (const at of chain) {
      const style = getComputedStyle(at);
      ground = over(parse(style.backgroundColor), ground);
      opacity *= Number(style.opacity);
    }
    return { ground, opacity };
  };
  const luminance = ({ r, g, b }) => {
    const channel = (v) => {
      const c = v / 255;
      return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
    };
    return 0.2126 * channel(r) + 0.7152 * channel(g) + 0.0722 * channel(b);
  };
  const pairs = [];
  for (const element of document.body.querySelectorAll('*')) {
    const field = element.matches(
      'input[type=text], input[type=password], input[type=email], input[type=search], input[type=number], select, ' +
      'textarea');
    const ownText = [...element.childNodes].some((node) => node.nodeType === Node.TEXT_NODE && node.textContent.trim());
    if (!field && !ownText) continue;
    const style = getComputedStyle(element);
    if (!element.getClientRects().length || style.visibility === 'hidden') continue;
    const { ground, opacity } = groundOf(element);
    const color = parse(style.color);
    const text = over({ ...color, a: color.a * opacity }, ground);
    const [lighter, darker] = [luminance(text), luminance(ground)].sort((x, y) => y - x);
    const size = parseFloat(style.fontSize);
    const large = size >= 24 || (size >= 18.66 && Number(style.fontWeight) >= 700);
    pairs.push({
      what: `${element.tagName.toLowerCase()}${element.className ? '.' + element.className : ''} ` +
        `"${(element.value ?? element.textContent).trim().slice(0, 30)}"`,
      ratio: (lighter + 0.05) / (darker + 0.05),
      needed: large ? 3 : 4.5,
      ground: luminance(ground),
      inMain: Boolean(element.closest('main')),
    });
  }
  return pairs;
}

// The pairs of the page below what WCAG AA asks for text, as readable lines.
export async function lowContrastText(page) {
  const pairs = await page.evaluate(textPairsInPage);
  return pairs.filter((pair) => pair.ratio < pair.needed).map((pair) => `${pair.what}: ${pair.ratio.toFixed(2)}:1`);
}

// How light the ground under most of the text of the page's main part is (0 black, 1 white).
export async function mainGroundLuminance(page) {
  const pairs = await page.evaluate(textPairsInPage);
  const inMain = pairs.filter((pair) => pair.inMain);
  const counts = new Map();
  for (const { ground } of inMain.length ? inMain : pairs) {
    const key = ground.toFixed(3);
    counts.set(key, (counts.get(key) ?? 0) + 1);
  }
  const [mostCommon] = [...counts].sort((a, b) => b[1] - a[1])[0] ?? ['1'];
  return Number(mostCommon);
}
