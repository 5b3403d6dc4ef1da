// The style script: the content sheet in every page, the top-padding sheet on macOS with a hidden
// title bar, read back through the CSS object model of the page.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { browser, defaultConfig, openPage, server, useBrowserAndServer } from './harness.js';

useBrowserAndServer();

// Top-level rules of each added sheet: "rule" for a style rule, "@media <condition>: <rules>" for a
// media query. The engine drops a rule it cannot parse, so the shapes also prove the syntax.
const sheetShapes = (page) =>
  page.evaluate(() =>
    [...document.head.querySelectorAll('style')].map((style) =>
      [...style.sheet.cssRules].map((rule) =>
        rule instanceof CSSMediaRule ? `@media ${rule.conditionText}: ${rule.cssRules.length}` : 'rule',
      ),
    ),
  );

const rules = (count) => Array(count).fill('rule');
const contentShape = [
  ...rules(24),
  '@media only screen and (min-width: 1000px): 15',
  '@media only screen and (min-width: 1265px): 8',
  '@media (min-width: 1280px): 1',
  'rule',
];
const topPaddingShape = [...rules(26), '@media (max-width: 767px): 2'];

test('the top-padding sheet follows the content sheet only on a Mac platform with hide_title_bar', async () => {
  const hidden = { ...defaultConfig, hide_title_bar: true };
  const cases = [
    { platform: 'MacIntel', config: hidden, shapes: [contentShape, topPaddingShape] },
    { platform: 'macppc', config: hidden, shapes: [contentShape, topPaddingShape] },
    { platform: 'MacIntel', config: defaultConfig, shapes: [contentShape] },
    { platform: 'MacIntel', config: null, shapes: [contentShape] },
    { platform: 'Win32', config: hidden, shapes: [contentShape] },
    { platform: 'Linux x86_64', config: hidden, shapes: [contentShape] },
  ];
  for (const { platform, config, shapes } of cases) {
    const { page, context } = await openPage(browser, `${server.origin}/page.html`, { platform, config });
    assert.deepEqual(
      await sheetShapes(page),
      shapes,
      `${platform} ${JSON.stringify(config?.hide_title_bar)}`,
    );
    await context.close();
  }
});

test('the root scrollbar is hidden and the rules apply to matching pages', async () => {
  const { page } = await openPage(browser, `${server.origin}/page.html`);
  const scrollbarRule = await page.evaluate(() => {
    const rule = document.head.querySelector('style').sheet.cssRules[3];
    return [
      rule.selectorText,
      rule.style.length,
      rule.style.display,
      rule.style.getPropertyPriority('display'),
    ];
  });
  assert.deepEqual(scrollbarRule, ['html::-webkit-scrollbar', 1, 'none', 'important']);

  const layout = await page.evaluate(() => {
    document.body.insertAdjacentHTML(
      'beforeend',
      '<ins class="adsbygoogle">ad</ins><div id="Wrapper"></div>',
    );
    return {
      ad: getComputedStyle(document.querySelector('.adsbygoogle')).display,
      wrapper: getComputedStyle(document.getElementById('Wrapper')).backgroundColor,
      paragraph: getComputedStyle(document.querySelector('p')).display,
    };
  });
  assert.deepEqual(layout, { ad: 'none', wrapper: 'rgb(248, 248, 248)', paragraph: 'block' });
});

test('the drag element becomes a 20-pixel strip across the top', async () => {
  const { page } = await openPage(browser, `${server.origin}/page.html`, {
    platform: 'MacIntel',
    config: { ...defaultConfig, hide_title_bar: true },
  });
  const { text, strip } = await page.evaluate(() => {
    const element = document.getElementById('welk-top-dom');
    const box = element.getBoundingClientRect();
    const style = getComputedStyle(element);
    return {
      text: document.head.querySelectorAll('style')[1].textContent,
      strip: [box.top, box.height, box.width === innerWidth, style.position, style.zIndex, style.cursor],
    };
  });
  assert.deepEqual(strip, [0, 20, true, 'fixed', '99999', 'grab']);

  const declarations = (selector) => {
    const start = text.indexOf(`${selector} {`);
    const block = text.slice(text.indexOf('{', start) + 1, text.indexOf('}', start));
    return block
      .split('\n')
      .map((line) => line.trim())
      .filter(Boolean);
  };
  assert.deepEqual(declarations('#welk-top-dom:active'), ['cursor: grabbing;', 'cursor: -webkit-grabbing;']);
  assert.deepEqual(declarations('#welk-top-dom'), [
    'position:fixed;',
    'background:transparent;',
    'top:0;',
    'width: 100%;',
    'height: 20px;',
    'cursor: grab;',
    '-webkit-app-region: drag;',
    'user-select: none;',
    '-webkit-user-select: none;',
    'z-index: 99999;',
  ]);
});
