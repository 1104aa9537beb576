// The operator of the soak run: one Chromium page on the console in browser
// mode that moves between the views, opens node details, starts node actions
// from the topology cards and answers their confirmations, and imports a
// certificate again after the console locked itself. Everything goes through
// clicks and typing. It counts what the page received (server-sent pushes,
// through the browser's own network events) and what it applied (regions of
// the document replaced), and every action whose confirmation it saw opened.
//
// All interaction runs on one flow: waits go through `idle` and `until`,
// which answer any confirmation dialog that shows up meanwhile, so two
// clicks never race for the pointer.
import path from 'node:path';

// Views visited besides the topology, in turn.
const VIEWS = ['nodes', 'requests', 'telemetry', 'events', 'actions', 'distribution', 'settings',
  'diagnostics', 'itcharter'];

// Counts the regions of the page that received new content (a patch
// replaces a region's content or puts lines in front of it); modals, toasts
// and whole-content swaps are not patches, trimmed lines not new content.
function installPatchCounter() {
  window.__soakPatched = 0;
  const skip = new Set(['modals', 'toasts', 'content', 'tip']);
  const observe = () => new MutationObserver((records) => {
    for (const r of records) {
      if (r.type === 'childList' && r.addedNodes.length > 0 && r.target.id && !skip.has(r.target.id)) {
        window.__soakPatched += 1;
      }
    }
  }).observe(document.documentElement, { childList: true, subtree: true });
  if (document.documentElement) observe();
  else document.addEventListener('DOMContentLoaded', observe);
}

// What the modal layer shows, read in the page.
function readModal() {
  const modal = document.querySelector('#modals .modal');
  if (!modal) return null;
  const confirm = modal.querySelector('button[data-act="hcConfirm"]');
  return {
    confirm: confirm ? {
      node: Number(confirm.dataset.node), action: confirm.dataset.action,
      stop: confirm.dataset.clusterstop === 'true',
    } : null,
    detail: modal.classList.contains('node-detail'),
    changed: modal.querySelector('.banner.warn') !== null,
    text: modal.textContent,
  };
}

export class Operator {
  // `page` with its CDP session; `rng` a function giving numbers in [0, 1).
  constructor(page, cdp, rng) {
    this.page = page;
    this.rng = rng;
    this.pushes = new Map();      // push name -> count received
    this.patched = 0;             // regions replaced, across reloads
    this.lastPatchedSeen = 0;
    this.reloads = -1;            // the first load is not a reload
    this.pageErrors = [];
    this.consoleErrors = [];
    this.toasts = [];             // every toast received, in order
    this.started = [];            // {node, action, plan, at}: confirmations seen opened
    this.asked = new Map();       // node -> {node, action, plan, at}: asked, no dialog seen yet
    this.plans = new Map();       // node -> 'confirm' | 'cancel'
    this.clicks = { confirm: 0, clusterStop: 0, cancel: 0, reopened: 0 };
    this.unexpected = [];         // confirmations of nodes nobody asked for
    this.asks = { tried: 0, late: 0, missed: 0, lost: 0 };
    this.detailsOpened = 0;
    this.viewsVisited = 0;
    this.lastModalKey = '';
    this.lastModalAt = 0;
    this.detailSince = 0;
    this.viewTurn = 0;
    page.on('pageerror', (e) => this.pageErrors.push(String(e)));
    this.t0 = Date.now();
    page.on('console', (m) => {
      if (m.type() !== 'error') return;
      this.consoleErrors.push(`${((Date.now() - this.t0) / 1000).toFixed(0)} s: ${m.text()}`);
    });
    page.on('framenavigated', (f) => { if (f === page.mainFrame()) this.reloads += 1; });
    cdp.on('Network.eventSourceMessageReceived', (e) => {
      this.pushes.set(e.eventName, (this.pushes.get(e.eventName) ?? 0) + 1);
      if (e.eventName === '__toast') {
        try { this.toasts.push(JSON.parse(e.data)); } catch { this.toasts.push({ level: '?', text: e.data }); }
      }
    });
  }

  static async open(context, url, rng) {
    const page = await context.newPage();
    await page.addInitScript(installPatchCounter);
    const cdp = await context.newCDPSession(page);
    await cdp.send('Network.enable');
    const op = new Operator(page, cdp, rng);
    await page.goto(url);
    return op;
  }

  received(name) { return this.pushes.get(name) ?? 0; }

  // Everything counted so far, for the figures of a phase.
  counters() {
    return {
      patchLists: this.received('__patch'), patched: this.patched, reloads: this.reloads,
      started: this.started.length, toasts: this.toasts.length,
    };
  }

  async refreshPatched() {
    let now;
    try { now = await this.page.evaluate(() => window.__soakPatched ?? 0); } catch { return; }
    // A reload starts the page's count again.
    this.patched += now >= this.lastPatchedSeen ? now - this.lastPatchedSeen : now;
    this.lastPatchedSeen = now;
  }

  async click(selector, timeout = 10_000) {
    try {
      await this.page.locator(selector).first().click({ timeout });
      return true;
    } catch (e) {
      if (process.env.TARVOLIN_SOAK_DEBUG) console.log(`click ${selector}: ${e.message.split('\n')[0]}`);
      return false;
    }
  }

  // Answers what the modal layer shows: a confirmation is confirmed (the
  // cluster-stop one too) or cancelled as planned for its node; a node
  // detail dialog is closed after a while.
  async tick() {
    await this.refreshPatched();
    let m;
    try { m = await this.page.evaluate(readModal); } catch { return; }
    if (!m) return;
    const now = Date.now();
    if (m.confirm) {
      const key = JSON.stringify(m);
      // The same dialog stays while the click's answer is on its way.
      if (key === this.lastModalKey && now - this.lastModalAt < 4000) return;
      this.lastModalKey = key;
      this.lastModalAt = now;
      const asked = this.asked.get(m.confirm.node);
      if (asked) {
        this.asked.delete(m.confirm.node);
        this.started.push(asked);
        if (asked.late) this.asks.late += 1;
      }
      const plan = this.plans.get(m.confirm.node);
      if (plan === undefined) this.unexpected.push(m.confirm);
      if (plan === 'cancel') {
        if (await this.click('#modals .modal button[data-act="hcCancel"]')) this.clicks.cancel += 1;
        return;
      }
      if (await this.click('#modals .modal button[data-act="hcConfirm"]')) {
        this.clicks.confirm += 1;
        if (m.confirm.stop) this.clicks.clusterStop += 1;
        if (m.changed) this.clicks.reopened += 1;
      }
      return;
    }
    if (m.detail && now - this.detailSince > 2500) {
      await this.click('#modals .modal button[data-act="hcCloseNode"]');
    }
  }

  // Waits `ms`, answering dialogs meanwhile.
  async idle(ms) {
    const end = Date.now() + ms;
    while (Date.now() < end) {
      await this.tick();
      await new Promise((resolve) => setTimeout(resolve, Math.min(500, Math.max(0, end - Date.now()))));
    }
  }

  // Waits until `check` holds or `ms` passed; answers dialogs meanwhile.
  async until(check, ms) {
    const end = Date.now() + ms;
    for (;;) {
      if (await check()) return true;
      if (Date.now() > end) return false;
      await this.idle(500);
    }
  }

  async visible(selector) {
    try { return (await this.page.locator(selector).count()) > 0; } catch { return false; }
  }

  // Answers a confirmation and closes a node detail dialog, so that the
  // page behind can be clicked.
  async clearModal() {
    for (let i = 0; i < 3; i++) {
      let m;
      try { m = await this.page.evaluate(readModal); } catch { return; }
      if (!m) return;
      if (m.detail) await this.click('#modals .modal button[data-act="hcCloseNode"]');
      else await this.tick();
      await this.until(async () => {
        try {
          return JSON.stringify(await this.page.evaluate(readModal)) !== JSON.stringify(m);
        } catch {
          return false;
        }
      }, 3000);
    }
  }

  async navigate(view) {
    await this.clearModal();
    if (!(await this.click(`#nav-${view}`, 30_000))) return false;
    const shown = await this.until(() => this.visible(`#nav-${view}.active`), 15_000);
    if (shown) this.viewsVisited += 1;
    return shown;
  }

  // The next view in turn; on the nodes view a node's detail dialog is
  // opened (its metrics are polled while it is open).
  async visitNextView(dwellMs) {
    const view = VIEWS[this.viewTurn++ % VIEWS.length];
    if (!(await this.navigate(view))) return;
    if (view === 'nodes' && (await this.visible('#content .tile'))) {
      const tiles = await this.page.locator('#content .tile').count();
      const n = Math.floor(this.rng() * tiles);
      if (await this.click(`#content .tile >> nth=${n}`)) {
        this.detailSince = Date.now();
        if (await this.until(() => this.visible('#modals .modal.node-detail'), 5000)) {
          this.detailsOpened += 1;
          await this.click('#modals .modal [data-act="hcNodeTab"][data-tab="system"]', 1000);
        }
      }
    }
    await this.idle(dwellMs);
    await this.clearModal();
  }

  // Asks for a drain or an enable (`prefer` when offered) of a node the
  // topology offers it for. An action counts as started once its
  // confirmation is open.
  async startAction(prefer) {
    if (!(await this.navigate('topology'))) return;
    if (!(await this.until(() => this.visible('#r-nodes .card.node'), 5000))) return;
    let offered;
    try {
      offered = await this.page.locator('#r-nodes .card.node button[data-act="hcAsk"]:not([disabled])')
        .evaluateAll((bs) => bs.map((b) => ({ node: Number(b.dataset.node), action: b.dataset.action })));
    } catch {
      return;
    }
    offered = offered.filter((o) => (o.action === 'drain' || o.action === 'enable')
      && !this.plans.has(o.node));
    if (offered.some((o) => o.action === prefer)) offered = offered.filter((o) => o.action === prefer);
    if (offered.length === 0) return;
    const { node, action } = offered[Math.floor(this.rng() * offered.length)];
    const plan = this.rng() < 0.15 ? 'cancel' : 'confirm';
    this.asks.tried += 1;
    this.plans.set(node, plan);
    const entry = { node, action, plan, at: Date.now() };
    this.asked.set(node, entry);
    if (!(await this.click(`#node-${node} button[data-act="hcAsk"][data-action="${action}"]`))) {
      // A click given up on may still land while the page catches up.
      entry.late = true;
      this.asks.missed += 1;
      return;
    }
    // `tick` moves the entry to `started` once the node's confirmation shows.
    if (await this.until(() => !this.asked.has(node), 15_000)) return;
    // A confirmation that opened and vanished before it could be answered
    // leaves the node waiting for it: the action started all the same.
    if ((await this.text(`#node-${node} .busy`)).includes('Awaiting')) {
      this.asked.delete(node);
      this.started.push({ ...entry, lost: true });
      this.asks.lost += 1;
      return;
    }
    // The console may still answer (a refusal, or a dialog that comes late).
    entry.late = true;
  }

  // Forgets the plan of nodes whose action has its journal record, and asks
  // that never showed a confirmation.
  settle(records) {
    for (const [node, a] of [...this.asked]) {
      if (Date.now() - a.at > 60_000) {
        this.asked.delete(node);
        this.plans.delete(node);
      }
    }
    const ended = new Map();
    for (const r of records) ended.set(r.NodeID, (ended.get(r.NodeID) ?? 0) + 1);
    const startedPer = new Map();
    for (const s of this.started) startedPer.set(s.node, (startedPer.get(s.node) ?? 0) + 1);
    for (const node of [...this.plans.keys()]) {
      const done = (ended.get(node) ?? 0) >= (startedPer.get(node) ?? 0);
      if (done && !this.asked.has(node)) this.plans.delete(node);
    }
  }

  async locked(ms) {
    return this.until(() => this.visible('.import .banner.info'), ms);
  }

  // Imports `files` (the certificate first) through the import view, with
  // `password` when there is one; true once the console shows the cluster.
  async importCertificate(files, password) {
    try {
      return await this.importSteps(files, password);
    } catch {
      return false;
    }
  }

  async importSteps(files, password) {
    await this.until(() => this.visible('button[data-act="hcPick"]'), 30_000);
    const chooser = this.page.waitForEvent('filechooser', { timeout: 30_000 }).catch(() => null);
    if (!(await this.click('button[data-act="hcPick"]', 30_000))) return false;
    const picker = await chooser;
    if (!picker) return false;
    await picker.setFiles(files);
    const name = path.basename(files[0]);
    if (!(await this.until(async () => (await this.text('#picked')).includes(name), 30_000))) return false;
    await this.page.locator('#certpw').fill(password ?? '', { timeout: 30_000 });
    await this.click('button[data-act="hcImport"]', 30_000);
    return this.until(() => this.visible('#conn .conn.ok'), 60_000);
  }

  async text(selector) {
    try {
      const l = this.page.locator(selector);
      return (await l.count()) > 0 ? (await l.first().textContent()) ?? '' : '';
    } catch {
      return '';
    }
  }
}
