// Shared steps of the view tests: one simulated cluster and one console in
// browser mode per test, a Chromium page on it that records script errors
// and error notifications, and the operator's ways of moving around.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { promisify } from 'node:util';

import {
  PATIENCE_MS, issueAndImport, privateFolder, programs, startConsoleServing, startSimulator,
} from './console_harness.mjs';

const run = promisify(execFile);

// Sends one command to the running simulator's control endpoint.
export async function control(sim, command) {
  const { simBin } = programs();
  await run(simBin, ['control', '--state', sim.state, JSON.stringify(command)]);
}

// The simulator (with `simArgs`), a certificate imported into a fresh
// configuration folder, `prepare` (given sim and config) run before the
// console starts, then the console and a page on it showing the connected
// cluster. `problems()` lists script errors and error notifications seen.
export async function openConsole(t, browser, { simArgs = [], prepare } = {}) {
  const root = privateFolder(t);
  const sim = await startSimulator(t, root, simArgs);
  const config = await issueAndImport(root, sim);
  if (prepare) await prepare(sim, config);
  const served = await startConsoleServing(t, root, config);

  const context = await browser.newContext({ viewport: { width: 1440, height: 900 } });
  t.after(() => context.close());
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(`script error: ${e}`));
  await page.exposeFunction('__e2eToast', (text) => errors.push(`error toast: ${text}`));
  await page.addInitScript(() => {
    new MutationObserver((records) => {
      for (const r of records) {
        for (const n of r.addedNodes) {
          if (n.nodeType === 1 && n.classList.contains('toast') && n.classList.contains('error')) {
            window.__e2eToast(n.textContent);
          }
        }
      }
    }).observe(document, { childList: true, subtree: true });
  });
  await page.goto(served.url);
  await page.locator('#conn .conn.ok').waitFor({ timeout: PATIENCE_MS });
  return { sim, config, served, page, problems: () => errors };
}

export const count = (page, selector) => page.locator(selector).count();
export const texts = (page, selector) => page.locator(selector).allTextContents();

// Clicks a navigation entry and waits for the page to mark it.
export async function navigate(page, view) {
  await page.locator(`#nav-${view}`).click();
  await page.locator(`#nav-${view}.active`).waitFor({ timeout: PATIENCE_MS });
}

// Picks the refresh interval in the command bar as the operator does.
export async function setRefresh(page, seconds) {
  await page.locator('#refresh').selectOption(String(seconds));
}

// Tags the element `selector` finds so that `isSame` can later tell whether
// the page still shows that very element (not a re-rendered copy).
export async function tag(page, selector, name) {
  const found = await page.evaluate(({ selector, name }) => {
    const el = document.querySelector(selector);
    if (!el) return false;
    el.dataset.e2eTag = name;
    return true;
  }, { selector, name });
  assert.ok(found, `${selector} is on the page`);
}

export function isSame(page, selector, name) {
  return page.evaluate(({ selector, name }) => {
    const el = document.querySelector(selector);
    return !!el && el.dataset.e2eTag === name;
  }, { selector, name });
}

// "HH:MM:SS.mmm" as milliseconds of the day.
export function clockMs(text) {
  const m = /^(\d{2}):(\d{2}):(\d{2})\.(\d{3})$/.exec(text);
  assert.ok(m, `a clock time: ${text}`);
  return ((Number(m[1]) * 60 + Number(m[2])) * 60 + Number(m[3])) * 1000 + Number(m[4]);
}

// True when the clock times run from newest to oldest (a run may cross
// midnight).
export function newestFirst(times) {
  const day = 86_400_000;
  for (let i = 1; i < times.length; i++) {
    const back = (clockMs(times[i - 1]) - clockMs(times[i]) + day) % day;
    if (back > day / 2) return false;
  }
  return true;
}
