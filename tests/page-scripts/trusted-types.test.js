// Pages that enforce Trusted Types: the host's toasts and the style sheets look as on any page, and
// markup is still rendered where the page vouches for it.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { browser, defaultConfig, newContext, server, useBrowserAndServer } from './harness.js';

useBrowserAndServer();

const enforced = () =>
  `${server.origin}/page.html?csp=${encodeURIComponent("require-trusted-types-for 'script'")}`;

// Opens the page with its errors recorded from the start, after checking that the browser enforces
// the policy.
async function openEnforced(options) {
  const { newPage } = await newContext(browser, options);
  const page = await newPage();
  const errors = [];
  page.on('pageerror', (error) => errors.push(error.message));
  await page.goto(enforced());
  const refused = await page.evaluate(() => {
    try {
      document.createElement('div').innerHTML = '<b>x</b>';
      return 'allowed';
    } catch (error) {
      return error.name;
    }
  });
  assert.equal(refused, 'TypeError', 'the page does not enforce Trusted Types');
  return { page, errors };
}

const boxes = (page) =>
  page.evaluate(() =>
    [...document.body.children]
      .filter((box) => box.tagName === 'DIV' && box.id !== 'welk-top-dom')
      .map((box) => ({ text: box.textContent, bold: box.querySelector('b')?.textContent ?? null, color: box.style.color })),
  );

test('the download messages show as toasts on a page that enforces Trusted Types', async () => {
  const { page, errors } = await openEnforced();
  // As the host sends them: each a script calling welkToast with the fixed text.
  const messages = [
    'Start downloading~',
    'Download successful, saved to download directory~',
    'Download failed, please check your network connection~',
    '开始下载中~',
    '下载成功，已保存到下载目录~',
    '下载失败，请检查你的网络连接~',
  ];
  for (const msg of messages) {
    await page.evaluate(`welkToast(${JSON.stringify(msg)});`);
  }
  assert.deepEqual(
    await boxes(page),
    messages.map((text) => ({ text, bold: null, color: 'rgb(255, 255, 255)' })),
  );
  assert.deepEqual(errors, []);
});

test("a page's own markup renders where the page vouches for it and shows as text where it does not", async () => {
  const { page, errors } = await openEnforced();
  await page.evaluate(() => {
    const policy = trustedTypes.createPolicy('site', { createHTML: (markup) => markup });
    welkToast(policy.createHTML('Saved <b>report.pdf</b>'));
    welkToast('Saved <b>notes.txt</b> &amp; more');
  });
  assert.deepEqual(await boxes(page), [
    { text: 'Saved report.pdf', bold: 'report.pdf', color: 'rgb(255, 255, 255)' },
    { text: 'Saved <b>notes.txt</b> &amp; more', bold: null, color: 'rgb(255, 255, 255)' },
  ]);
  assert.deepEqual(errors, []);
});

test('the style sheets apply on a page that enforces Trusted Types', async () => {
  const { page, errors } = await openEnforced({
    platform: 'MacIntel',
    config: { ...defaultConfig, hide_title_bar: true },
  });
  const applied = await page.evaluate(() => {
    const ad = document.createElement('ins');
    ad.className = 'adsbygoogle';
    document.body.append(ad);
    const strip = document.getElementById('welk-top-dom')?.getBoundingClientRect();
    return {
      sheets: [...document.head.querySelectorAll('style')].map((style) => style.sheet.cssRules.length),
      ad: getComputedStyle(ad).display,
      scrollbar: document.head.querySelector('style').sheet.cssRules[3].selectorText,
      strip: strip && strip.height,
    };
  });
  assert.deepEqual(applied, { sheets: [28, 27], ad: 'none', scrollbar: 'html::-webkit-scrollbar', strip: 20 });
  assert.deepEqual(errors, []);
});
