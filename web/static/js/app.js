/* Tarvolin Console page script.
 *
 * The page holds no state the application needs: the application pushes
 * content, patches, dialogs and notifications through the five entry points
 * (__setContent, __patch, __modal, __toast, __setNav); the script forwards
 * operator input to the bound functions through hcCall. It runs no timers of
 * its own beyond the search debounce and notification lifetimes.
 *
 * Markup contract. No markup carries script: actions are data attributes that
 * one delegated listener reads.
 *   data-act="hcX"  names the page function to call (only those listed below).
 *   data-*          its arguments, taken in the fixed order of the table.
 *                   "int" attributes are decimal integers; an element whose
 *                   integer argument does not parse does nothing.
 *   data-on         what triggers it when not the function's usual trigger:
 *                   "click", "input", "change" or "enter" (Enter in a field,
 *                   such as the password box that imports).
 *   data-stop       a click inside this element never reaches a data-act
 *                   element around it (a dialog inside its closing backdrop).
 * An event goes to the nearest data-act element around its target, which runs
 * only when the event is its trigger. Enter on a focused non-button element
 * with a click action (a tile with tabindex="0") acts as a click.
 *
 *   function           trigger  arguments
 *   hcNav              click    data-view
 *   hcSearch           input    the field's value (debounced)
 *   hcSetLanguage      change   the select's value
 *   hcSetRefresh       change   the select's value (int)
 *   hcRefreshNow       click    -
 *   hcPick, hcImport   click    -                      (hcImport on #certpw: data-on="enter")
 * Files dropped on #dropzone are read and sent by hcDrop (see there).
 *   hcTest, hcSwitch   click    data-profile
 *   hcRemove           click    data-profile, data-question (asked in a confirmation box)
 *   hcAsk              click    data-node (int), data-action
 *   hcConfirm          click    data-node (int), data-action, data-expected, data-clusterstop ("true")
 *   hcCancel           click    data-node (int)
 *   hcOpenNode         click    data-node (int)
 *   hcSortNodes        click    data-col, data-dir ("asc" or "desc")
 *   hcNodeTab          click    data-tab ("proxy" or "system")
 *   hcCloseNode        click    -
 *   hcClose            click    -                      (closes the dialog)
 *   hcNewRule          click    -
 *   hcEditRule, hcAskDeleteRule, hcDeleteRule, hcToggleRule, hcSaveRule
 *                      click    data-rule (int)
 *   hcMoveRule         click    data-rule (int), data-dir ("up" or "down")
 *   hcApplyRules       click    -                      (asks for the apply dialog)
 *   hcConfirmApply     click    -                      (closes it and applies)
 *   hcRecheckKerberos  click    the button itself
 *   hcFilters, hcClearFilters, hcPause
 *                      click    -
 *   hcSetRange         click    data-range
 *   hcClearEvents      click    -
 *   hcOpenLogs         click    -
 *   hcITFilter         input    -
 *   hcToggleSeries     change   data-key, the check box itself
 *   hcSiteNodes        click    the site's box itself (see "Sites of the cluster map")
 *   hcCloseSite        click    -
 *
 * Example: <button class="btn small warning" data-act="hcAsk" data-node="7"
 * data-action="drain">...</button>.
 *
 * Charts: a rect of class "hover" with a JSON data-tip record inside an svg
 * with a line of class "cursor" gets the hover tooltip in #tip.
 *
 * Every global is a function declaration or a var, so running the script a
 * second time is harmless; listeners are installed once.
 */

var hcSearchTimer = hcSearchTimer || null;

/* ---- Transport ----
 * Desktop window: window.webkit.messageHandlers.tarvolin receives
 * {id, name, args}; the host answers with __settle(id, result[, failure]),
 * where result is the Result object (or its JSON text) and a non-empty
 * failure text rejects the call instead.
 * Browser mode: POST /call/<name>?token=T with the JSON array of arguments
 * as body answers the Result object (404: no such function); pushes arrive on
 * GET /events?token=T as server-sent events named after the entry point they
 * call (__setContent, __patch, __modal, __toast, __setNav) with its JSON
 * argument as data, and an event "reload" reloads the whole page. T is the
 * "token" query parameter of the page's own address. The served page's
 * Content-Security-Policy must allow these with connect-src 'self'. */
var hcBound = [
  'navigate', 'setSearch', 'setLanguage', 'setRefresh', 'refreshNow', 'pickCertificate',
  'dropCertificate',
  'importCertificate', 'testConnection', 'removeProfile', 'switchCluster', 'prepareAction',
  'nodeAction', 'cancelAction', 'openNode', 'closeNode', 'newRule', 'editRule', 'askDeleteRule',
  'deleteRule', 'moveRule', 'toggleRule', 'recheckKerberos', 'askApplyRules', 'applyRules',
  'saveRule', 'setRequestFilters', 'pauseRequests', 'setHistoryRange', 'clearEventsView',
  'openLogFolder', 'redraw', 'sortNodes'];
var hcPending = hcPending || {next: 1, calls: {}};

function hcHandler() {
  var w = window.webkit;
  return (w && w.messageHandlers && w.messageHandlers.tarvolin) || null;
}

function hcToken() {
  try { return new URLSearchParams(window.location.search).get('token') || ''; }
  catch (e) { return ''; }
}

// Resolves to the Result, or to null when there is no such bound function.
function hcSend(name, args) {
  if (hcBound.indexOf(name) < 0) return Promise.resolve(null);
  var handler = hcHandler();
  if (handler) {
    return new Promise(function (resolve, reject) {
      var id = hcPending.next++;
      hcPending.calls[id] = {resolve: resolve, reject: reject};
      try {
        handler.postMessage({id: id, name: name, args: args});
      } catch (e) {
        delete hcPending.calls[id];
        reject(e);
      }
    });
  }
  var token = hcToken();
  if (!token) return Promise.resolve(null);
  return fetch('/call/' + encodeURIComponent(name) + '?token=' + encodeURIComponent(token), {
    method: 'POST',
    headers: {'Content-Type': 'application/json'},
    body: JSON.stringify(args)
  }).then(function (resp) {
    // The reply names the last event the call pushed; the event stream is
    // another connection, so the page waits for it before settling.
    return hcUntilSeen(Number(resp.headers.get('Tarvolin-Event-Id')) || 0).then(function () {
      return resp;
    });
  }).then(function (resp) {
    if (resp.status === 404) return null;
    if (!resp.ok) {
      return resp.text().then(function (t) { throw new Error(t || ('HTTP ' + resp.status)); });
    }
    return resp.json();
  });
}

function __settle(id, result, failure) {
  var call = hcPending.calls[id];
  if (!call) return;
  delete hcPending.calls[id];
  if (failure) {
    call.reject(new Error(String(failure)));
    return;
  }
  try {
    call.resolve(typeof result === 'string' ? JSON.parse(result) : result);
  } catch (e) {
    call.reject(e);
  }
}

// Browser mode: the id of the last event applied from the stream, and the
// calls waiting for a later one. A stream's first event names its position.
var hcSeen = {listening: false, id: 0, waiters: []};

function hcSaw(ev) {
  var id = Number(ev.lastEventId) || 0;
  if (id <= hcSeen.id) return;
  hcSeen.id = id;
  hcSeen.waiters = hcSeen.waiters.filter(function (w) {
    if (w.id > id) return true;
    w.resolve();
    return false;
  });
}

// Resolves once the event `id` has been applied, at once without a stream,
// and after three seconds at the latest (a stream that broke must not hold
// every call).
function hcUntilSeen(id) {
  if (!hcSeen.listening || id <= hcSeen.id) return Promise.resolve();
  return new Promise(function (resolve) {
    var waiter = {id: id, resolve: resolve};
    hcSeen.waiters.push(waiter);
    setTimeout(function () {
      hcSeen.waiters = hcSeen.waiters.filter(function (w) { return w !== waiter; });
      resolve();
    }, 3000);
  });
}

function hcListen() {
  if (hcHandler() || !hcToken() || typeof EventSource === 'undefined') return;
  var es = new EventSource('/events?token=' + encodeURIComponent(hcToken()));
  hcSeen.listening = true;
  es.addEventListener('__position', hcSaw);
  var entries = {
    __setContent: __setContent, __patch: __patch, __modal: __modal, __toast: __toast,
    __setNav: __setNav
  };
  Object.keys(entries).forEach(function (name) {
    es.addEventListener(name, function (ev) {
      var arg;
      try {
        arg = JSON.parse(ev.data);
      } catch (e) {
        hcSaw(ev);
        return;
      }
      try { entries[name](arg); } finally { hcSaw(ev); }
    });
  });
  es.addEventListener('reload', function (ev) {
    hcSaw(ev);
    window.location.reload();
  });
}

/* ---- Calls ---- */

// Calls a bound function. Resolves to its Result (an empty object when it
// sent none); an error is also shown as a notification. Never rejects.
// A failure is shown as an error notice, unless `inline` is set: then the
// caller shows it where the operator is looking (a form's own error line),
// and only there.
function hcCall(name, args, inline) {
  return hcSend(name, args || []).then(function (r) {
    if (r === null) return {ok: false, error: 'unavailable'};
    if (!r || typeof r !== 'object') r = {};
    if (r.ok === false && r.error && !inline) __toast({level: 'error', text: String(r.error)});
    return r;
  }, function (err) {
    var text = String((err && err.message) || err || 'error');
    if (!inline) __toast({level: 'error', text: text});
    return {ok: false, error: text};
  });
}

function hcById(id) { return document.getElementById(id); }

function hcVal(id) {
  var el = hcById(id);
  return el && typeof el.value === 'string' ? el.value.trim() : '';
}

function hcShowDialog(r) {
  if (r && r.ok && typeof r.html === 'string') __modal(r.html);
  return r;
}

function hcClose() { __modal(''); }

/* ---- Operator actions ---- */

function hcNav(view) { return hcCall('navigate', [String(view)]); }

function hcSearch(text) {
  if (hcSearchTimer) clearTimeout(hcSearchTimer);
  hcSearchTimer = setTimeout(function () {
    hcSearchTimer = null;
    hcCall('setSearch', [String(text)]);
  }, 250);
}

function hcSetLanguage(code) { return hcCall('setLanguage', [String(code)]); }

function hcSetRefresh(seconds) {
  var n = parseInt(seconds, 10);
  if (isNaN(n)) return Promise.resolve({ok: false, error: 'invalid argument'});
  return hcCall('setRefresh', [n]);
}

function hcRefreshNow() { return hcCall('refreshNow', []); }

function hcShowPicked(r) {
  var el = hcById('picked');
  if (r.ok && el) el.textContent = r.file || '';
  return r;
}

function hcPick() { return hcCall('pickCertificate', []).then(hcShowPicked); }

/* ---- Dropped certificate files ----
 * Files dropped on #dropzone go to "dropCertificate" as {name, size, data}
 * with the content as Base64; a file over the zone's data-max-bytes, or any
 * file of a drop of more than data-max-files, goes unread (data null) and
 * the console refuses it in its own words. Files dropped anywhere else are
 * refused here: the page is never replaced by a dropped file. */
function hcBase64(buf) {
  var bytes = new Uint8Array(buf);
  var parts = [];
  for (var i = 0; i < bytes.length; i += 0x8000) {
    parts.push(String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000)));
  }
  return btoa(parts.join(''));
}

function hcDropTarget(el) {
  for (; el && el.nodeType === 1; el = el.parentElement) {
    if (el.id === 'dropzone') return el;
  }
  return null;
}

function hcCarriesFiles(ev) {
  var types = ev.dataTransfer ? ev.dataTransfer.types : null;
  return !!types && Array.prototype.indexOf.call(types, 'Files') >= 0;
}

function hcDropFiles(zone, files) {
  var maxFiles = parseInt(zone.getAttribute('data-max-files'), 10) || 0;
  var maxBytes = parseInt(zone.getAttribute('data-max-bytes'), 10) || 0;
  var list = Array.prototype.slice.call(files || [], 0, maxFiles + 1);
  var result = hcById('import-result');
  function say(text) {
    if (!result) return;
    result.textContent = text || '';
    result.className = 'result errline';
  }
  if (!list.length) return Promise.resolve({ok: false});
  var readAll = list.length <= maxFiles;
  return Promise.all(list.map(function (f) {
    var entry = {name: String(f.name || ''), size: f.size, data: null};
    if (!readAll || f.size > maxBytes) return entry;
    return f.arrayBuffer().then(function (buf) {
      entry.data = hcBase64(buf);
      return entry;
    });
  })).then(function (entries) {
    return hcCall('dropCertificate', [entries], true);
  }, function () {
    return {ok: false, error: zone.getAttribute('data-unreadable') || ''};
  }).then(function (r) {
    hcShowPicked(r);
    say(r.ok ? '' : r.error);
    var pw = hcById('certpw');
    if (r.ok && pw) pw.focus();
    return r;
  });
}

function hcDragOver(ev) {
  if (!hcCarriesFiles(ev)) return;
  ev.preventDefault();
  var zone = hcDropTarget(ev.target);
  ev.dataTransfer.dropEffect = zone ? 'copy' : 'none';
  if (zone) zone.classList.add('over');
}

function hcDragLeave(ev) {
  var zone = hcDropTarget(ev.target);
  if (zone && !zone.contains(ev.relatedTarget)) zone.classList.remove('over');
}

function hcDrop(ev) {
  if (!hcCarriesFiles(ev)) return;
  ev.preventDefault();
  var zone = hcDropTarget(ev.target);
  if (!zone) return;
  zone.classList.remove('over');
  hcDropFiles(zone, ev.dataTransfer.files);
}

// The import goes on in the console after the reply ("pending"); its
// refusal arrives as a patch of #import-result, its success as a notice and
// a new document. Until then the region shows that it runs.
function hcImport() {
  var field = hcById('certpw');
  var pw = field ? field.value : '';
  if (field) field.value = '';
  var el = hcById('import-result');
  if (el) el.textContent = '\u2026';
  return hcCall('importCertificate', [pw]).then(function (r) {
    el = hcById('import-result');
    if (!r.ok && el) {
      el.textContent = r.error || '';
      el.className = 'result errline';
    }
    return r;
  });
}

function hcTest(id) {
  var el = hcById('test-' + id);
  if (el) el.textContent = '\u2026';
  return hcCall('testConnection', [String(id)]);
}

function hcSwitch(id) { return hcCall('switchCluster', [String(id)]); }

function hcRemove(id, question) {
  if (!window.confirm(String(question || ''))) return Promise.resolve({ok: false});
  return hcCall('removeProfile', [String(id)]);
}

function hcAsk(node, action) {
  return hcCall('prepareAction', [node, String(action)]).then(hcShowDialog);
}

function hcConfirm(node, action, expected, clusterStop) {
  return hcCall('nodeAction', [node, String(action), String(expected), clusterStop === true])
    .then(function (r) {
      if (!r.ok) __modal('');
      return r;
    });
}

function hcCancel(node) {
  __modal('');
  return hcCall('cancelAction', [node]);
}

function hcOpenNode(node) { return hcCall('openNode', [node]).then(hcShowDialog); }

// The console sorts the node table and sends it back in the new order.
function hcSortNodes(col, dir) { return hcCall('sortNodes', [String(col), String(dir)]); }

function hcNodeTab(tab) {
  if (tab !== 'proxy' && tab !== 'system') return;
  var dialog = document.querySelector('.modal.node-detail');
  if (dialog) dialog.setAttribute('data-tab', tab);
}

function hcCloseNode() {
  __modal('');
  return hcCall('closeNode', []);
}

function hcNewRule() { return hcCall('newRule', []).then(hcShowDialog); }
function hcEditRule(id) { return hcCall('editRule', [id]).then(hcShowDialog); }
function hcAskDeleteRule(id) { return hcCall('askDeleteRule', [id]).then(hcShowDialog); }
function hcApplyRules() { return hcCall('askApplyRules', []).then(hcShowDialog); }

function hcDeleteRule(id) {
  __modal('');
  return hcCall('deleteRule', [id]);
}

function hcConfirmApply() {
  __modal('');
  return hcCall('applyRules', []);
}

function hcMoveRule(id, dir) { return hcCall('moveRule', [id, String(dir)]); }
function hcToggleRule(id) { return hcCall('toggleRule', [id]); }

function hcSaveRule(id) {
  var enabled = hcById('rf-enabled');
  var sources = hcById('rf-sources');
  var nodeIds = [];
  var boxes = document.querySelectorAll('.rf-node-cb');
  for (var i = 0; i < boxes.length; i++) {
    if (!boxes[i].checked) continue;
    var n = parseInt(boxes[i].value, 10);
    if (!isNaN(n)) nodeIds.push(n);
  }
  // Digits only: anything else ("abc", "12x", empty) goes as -1, which the
  // console refuses with the order's own message.
  var orderText = hcVal('rf-order');
  var form = {
    name: hcVal('rf-name'),
    enabled: !!(enabled && enabled.checked),
    sources: sources ? sources.value : '',
    nodeIds: nodeIds,
    sortOrder: /^[0-9]{1,9}$/.test(orderText) ? parseInt(orderText, 10) : -1
  };
  var err = hcById('rf-error');
  if (err) err.textContent = '';
  return hcCall('saveRule', [id, form], true).then(function (r) {
    var el = hcById('rf-error');
    if (!r.ok && el) el.textContent = r.error || '';
    return r;
  });
}

function hcRecheckKerberos(button) {
  if (button) {
    button.disabled = true;
    button.classList.add('busy');
  }
  return hcCall('recheckKerberos', []).then(function (r) {
    if (button) {
      button.classList.remove('busy');
      if (!r.ok) button.disabled = false;
    }
    return r;
  });
}

var hcFilterFields = ['node', 'client', 'user', 'site', 'status'];

function hcFilters() {
  var f = {};
  hcFilterFields.forEach(function (k) { f[k] = hcVal('f-' + k); });
  return hcCall('setRequestFilters', [f]);
}

function hcClearFilters() {
  hcFilterFields.forEach(function (k) {
    var el = hcById('f-' + k);
    if (el) el.value = '';
  });
  return hcFilters();
}

function hcPause() {
  var btn = hcById('pausebtn');
  var paused = !!btn && btn.getAttribute('data-paused') === 'true';
  return hcCall('pauseRequests', [!paused]).then(function () { return hcNav('requests'); });
}

function hcSetRange(range) { return hcCall('setHistoryRange', [String(range)]); }
function hcClearEvents() { return hcCall('clearEventsView', []); }
function hcOpenLogs() { return hcCall('openLogFolder', []); }

// Shows the IT-charter rows whose data-f contains the typed text.
function hcITFilter() {
  var body = hcById('itc-body');
  if (!body) return;
  var text = hcVal('itc-filter').toLowerCase();
  var shown = 0;
  for (var i = 0; i < body.children.length; i++) {
    var row = body.children[i];
    // Both sides lowered here: the key the program wrote is already lower case
    // for the scripts it knows, and this covers every other one.
    var keep = text === '' || (row.getAttribute('data-f') || '').toLowerCase().indexOf(text) >= 0;
    row.style.display = keep ? '' : 'none';
    if (keep) shown++;
  }
  var count = hcById('itc-shown');
  if (count) count.textContent = text === '' ? '' : shown + ' /';
}

// Hides or shows the chart series of one key; a check box says which.
function hcToggleSeries(key, box) {
  var paths = document.querySelectorAll('svg.chart path.series');
  for (var i = 0; i < paths.length; i++) {
    if (paths[i].getAttribute('data-key') !== String(key)) continue;
    if (box && typeof box.checked === 'boolean') paths[i].classList.toggle('off', !box.checked);
    else paths[i].classList.toggle('off');
  }
}

/* ---- Sites of the cluster map ----
 * A large cluster's map draws one box per site (svg.topo g.tsite). A click on
 * a box, or Enter on it, lists the site's nodes under the map (#site-nodes),
 * each with its state, its condition's colour and, on hover, the condition's
 * name; a node opens the node dialog, a second click on the box or "Close"
 * closes the list. The list is made from the box's data-nodes record ([id,
 * name, condition, state] per node) with the map's data-conds (the
 * conditions' names) and data-close, and follows the map: a refresh that
 * changes the box's record, in place or with a new map, makes the list again
 * from the new record; a map without the site closes it. */
var hcSite = hcSite || {site: null, record: null, observer: null};

function hcSiteBox(topo, site) {
  var boxes = topo ? topo.querySelectorAll('svg.topo g.tsite') : [];
  for (var i = 0; i < boxes.length; i++) {
    if (boxes[i].getAttribute('data-site') === site) return boxes[i];
  }
  return null;
}

function hcCloseSite() {
  if (hcSite.observer) hcSite.observer.disconnect();
  hcSite.observer = null;
  hcSite.site = null;
  hcSite.record = null;
  var list = hcById('site-nodes');
  if (list) list.parentNode.removeChild(list);
  var open = document.querySelectorAll('svg.topo g.tsite[aria-expanded]');
  for (var i = 0; i < open.length; i++) open[i].removeAttribute('aria-expanded');
}

function hcSiteNodes(box) {
  var topo = box && box.closest ? box.closest('#r-topo') : null;
  if (!topo) return;
  var site = box.getAttribute('data-site') || '';
  var shown = hcById('site-nodes') !== null && hcSite.site === site;
  hcCloseSite();
  if (shown) return;
  hcSite.site = site;
  hcShowSite(topo);
  if (typeof MutationObserver === 'undefined') return;
  // The region's element stays while its content is patched or replaced;
  // a new view takes it and the list away together.
  hcSite.observer = new MutationObserver(function () { hcShowSite(topo); });
  hcSite.observer.observe(topo, {childList: true, subtree: true, attributes: true,
                                 attributeFilter: ['data-nodes']});
}

function hcParse(text, fallback) {
  try { return JSON.parse(text); } catch (e) { return fallback; }
}

// Makes the list of the open site from its box on the map, when the record
// changed since it was made; closes it when the map has no such box.
function hcShowSite(topo) {
  var box = hcSiteBox(topo, hcSite.site);
  if (!box) {
    hcCloseSite();
    return;
  }
  if (box.getAttribute('aria-expanded') !== 'true') box.setAttribute('aria-expanded', 'true');
  var record = box.getAttribute('data-nodes') || '[]';
  var panel = hcById('site-nodes');
  if (panel && record === hcSite.record) return;
  hcSite.record = record;
  var svg = box.ownerSVGElement;
  var conds = hcParse(svg.getAttribute('data-conds') || '', {}) || {};
  var nodes = hcParse(record, []);
  if (!panel) {
    panel = document.createElement('div');
    panel.id = 'site-nodes';
    panel.className = 'site-nodes';
    topo.parentNode.insertBefore(panel, topo.nextSibling);
  }
  panel.textContent = '';
  var head = document.createElement('div');
  head.className = 'site-head';
  var title = document.createElement('b');
  title.textContent = box.getAttribute('data-title') || '';
  var close = document.createElement('button');
  close.className = 'btn small';
  close.setAttribute('data-act', 'hcCloseSite');
  close.textContent = svg.getAttribute('data-close') || '\u00d7';
  head.appendChild(title);
  head.appendChild(close);
  panel.appendChild(head);
  var list = document.createElement('ul');
  for (var i = 0; Array.isArray(nodes) && i < nodes.length; i++) {
    var n = nodes[i];
    if (!Array.isArray(n) || !/^\d+$/.test(String(n[0]))) continue;
    var cond = /^(nominal|overloaded|down|unknown)$/.test(n[2]) ? n[2] : 'unknown';
    var item = document.createElement('li');
    item.className = cond;
    item.setAttribute('data-act', 'hcOpenNode');
    item.setAttribute('data-node', String(n[0]));
    item.setAttribute('tabindex', '0');
    item.setAttribute('role', 'button');
    var dot = document.createElement('span');
    dot.className = 'dot';
    var name = document.createElement('span');
    name.className = 'name';
    name.textContent = String(n[1]);
    var label = document.createElement('span');
    label.className = 'cond';
    label.textContent = String(n[3] === undefined || n[3] === null ? '' : n[3]);
    if (typeof conds[cond] === 'string') item.title = conds[cond];
    item.appendChild(dot);
    item.appendChild(name);
    item.appendChild(label);
    list.appendChild(item);
  }
  panel.appendChild(list);
}

/* ---- Entry points called by the application ---- */

// The view's markup, or {html, regions}: then "regions" maps the selectors
// of regions in that markup to the version the console edits them from.
function __setContent(arg) {
  var content = hcById('content');
  if (!content) return;
  var regions = null;
  var html = arg;
  if (arg && typeof arg === 'object') {
    html = arg.html;
    regions = arg.regions;
  }
  content.innerHTML = String(html);
  if (regions && typeof regions === 'object') {
    for (var sel in regions) {
      if (!Object.prototype.hasOwnProperty.call(regions, sel) || typeof regions[sel] !== 'number') continue;
      var region;
      try { region = content.querySelector(sel); } catch (e) { region = null; }
      if (region) region.hcVersion = regions[sel];
    }
  }
  var scripts = content.querySelectorAll('script');
  for (var i = 0; i < scripts.length; i++) {
    var old = scripts[i];
    var fresh = document.createElement('script');
    for (var a = 0; a < old.attributes.length; a++) {
      fresh.setAttribute(old.attributes[a].name, old.attributes[a].value);
    }
    fresh.text = old.text;
    old.parentNode.replaceChild(fresh, old);
  }
  hcChunkLists(false);
  content.scrollTop = 0;
  hcDropOrphanTip();
}

// A patch replaces a region's content ("html"), or prepends to it ("mode"
// "prepend", keeping at most "max" children), or brings a region refreshed
// in place up to date: "ops" are edits [path, "h", markup] (inner markup) or
// [path, "a", name, value] (an attribute; without a value it is removed),
// where path indexes element children from the region. Edits apply only to
// the version "base" of the region, which a whole replacement or earlier
// edits gave it ("v"); a region that is not at that version is drawn again
// by the console (redraw), so the page never mixes two renderings.
function __patch(list) {
  if (typeof list === 'string') {
    try { list = JSON.parse(list); } catch (e) { return; }
  }
  if (!Array.isArray(list)) return;
  var lost = false;
  for (var i = 0; i < list.length; i++) {
    var p = list[i];
    if (!p || typeof p.selector !== 'string') continue;
    var el;
    try { el = document.querySelector(p.selector); } catch (e) { el = null; }
    if (!el) continue;
    if (Array.isArray(p.ops)) {
      if (el.hcVersion === undefined || el.hcVersion !== p.base || !hcApplyEdits(el, p.ops)) {
        el.hcVersion = undefined;
        lost = true;
        continue;
      }
      el.hcVersion = p.v;
      continue;
    }
    var html = typeof p.html === 'string' ? p.html : '';
    if (p.mode === 'prepend') {
      el.insertAdjacentHTML('afterbegin', html);
      var max = Number(p.max) || 0;
      while (max > 0 && el.children.length > max) el.removeChild(el.lastElementChild);
    } else {
      el.innerHTML = html;
      el.hcVersion = typeof p.v === 'number' ? p.v : undefined;
    }
  }
  if (lost) hcSend('redraw', []);
  hcChunkLists(false);
  hcITFilter();
  hcDropOrphanTip();
}

// Applies a region's edits in order; false at the first one whose element
// is not there.
function hcApplyEdits(region, ops) {
  for (var i = 0; i < ops.length; i++) {
    var op = ops[i];
    if (!Array.isArray(op) || !Array.isArray(op[0])) return false;
    var el = region;
    for (var k = 0; k < op[0].length && el; k++) el = hcChild(el, op[0][k]);
    if (!el) return false;
    if (op[1] === 'h') {
      // New children: a list that was split into chunks is a flat list again.
      if (el.hcChunk) el.hcChunk = 0;
      hcSetInner(el, String(op[2]));
    } else if (op[1] === 'a' && op.length > 3) {
      el.setAttribute(op[2], String(op[3]));
    } else if (op[1] === 'a') {
      el.removeAttribute(op[2]);
    } else {
      return false;
    }
  }
  return true;
}

// Element child `i` of `el` as the console counts them: an item of a list
// the page split into chunks is found in its chunk.
function hcChild(el, i) {
  if (!(el.hcChunk > 0)) return el.children[i];
  var chunk = el.children[Math.floor(i / el.hcChunk)];
  return chunk ? chunk.children[i % el.hcChunk] : undefined;
}

// Long lists of node cards and tiles are split into chunks of whole rows,
// and the browser skips a chunk out of view as a whole. Skipping each card
// on its own costs every frame, even one that only moves an age in the
// header, a walk over a thousand painted layers. The chunks are the page's
// own: the console's edits count the items of the flat list (hcChild), a
// list the console sends whole again is split again, and a window whose
// width gives the grid another number of columns regroups its chunks so
// that each still ends on a whole row. A chunk in or near view is laid out
// and painted whole when one of its items changes, and every frame walks
// all chunks: small chunks keep the first low, and a cap on their number
// keeps the second low on the longest lists.
var HC_CHUNK_FROM = 96;   // items; shorter lists stay flat
var HC_CHUNK_ITEMS = 16;  // at least about this many items to a chunk, in whole rows
var HC_CHUNKS_MAX = 64;   // chunks grow past HC_CHUNK_ITEMS to stay about this few

function hcChunkLists(resized) {
  var lists = document.querySelectorAll('#r-nodes .grid.nodes, #r-nodegrid .grid.tiles');
  for (var i = 0; i < lists.length; i++) {
    var list = lists[i];
    if (list.hcChunk > 0) {
      if (!resized) continue;
      var items = hcItems(list);
      if (hcChunkSize(list.firstElementChild, items.length).size !== list.hcChunk) hcChunkList(list, items);
    } else if (list.children.length > HC_CHUNK_FROM) {
      hcChunkList(list, Array.prototype.slice.call(list.children));
    }
  }
}

function hcItems(list) {
  var items = [];
  for (var c = list.firstElementChild; c; c = c.nextElementSibling) {
    for (var it = c.firstElementChild; it; it = it.nextElementSibling) items.push(it);
  }
  return items;
}

// The columns of `grid`, an element laid out as the list's grid, and the
// size of a chunk of whole rows of it for a list of `count` items.
function hcChunkSize(grid, count) {
  var tracks = grid ? getComputedStyle(grid).gridTemplateColumns : '';
  var columns = tracks && tracks !== 'none' ? tracks.split(' ').length : 1;
  var items = Math.max(HC_CHUNK_ITEMS, Math.ceil(count / HC_CHUNKS_MAX));
  return { columns: columns, size: columns * Math.ceil(items / columns) };
}

// Groups `items`, the list's items in order, into chunks of whole rows of
// the list's grid. The items leave the list before anything is measured, so
// that the browser never lays out the long flat list: the columns are read
// from an empty chunk, and the height of a row from the first chunk once it
// is filled.
function hcChunkList(list, items) {
  list.textContent = '';
  var first = document.createElement('div');
  first.className = 'hc-chunk';
  list.appendChild(first);
  var grid = hcChunkSize(first, items.length);
  var columns = grid.columns;
  var size = grid.size;
  var chunks = [first];
  for (var i = 0; i < items.length; i++) {
    if (i > 0 && i % size === 0) {
      chunks.push(document.createElement('div'));
      chunks[chunks.length - 1].className = 'hc-chunk';
    }
    chunks[chunks.length - 1].appendChild(items[i]);
  }
  for (var c = 1; c < chunks.length; c++) list.appendChild(chunks[c]);
  list.hcChunk = size;
  // A chunk out of view stands at the height of its rows until it has been
  // drawn once.
  var gap = parseFloat(getComputedStyle(first).rowGap) || 0;
  var rowHeight = items[0].getBoundingClientRect().height + gap;
  for (var k = 0; k < chunks.length; k++) {
    var rows = Math.ceil(chunks[k].children.length / columns);
    chunks[k].style.containIntrinsicSize = 'auto ' + Math.max(0, rows * rowHeight - gap) + 'px';
  }
}

// Markup without tags, references, CR or NUL reads as that very text: most
// edits are figures, and setting them as text gives the same nodes without
// running the HTML parser (the text node is kept when there is one).
function hcSetInner(el, markup) {
  if (/[<&\r\0]/.test(markup)) {
    el.innerHTML = markup;
    return;
  }
  var t = el.firstChild;
  if (markup !== '' && t && t === el.lastChild && t.nodeType === 3) t.data = markup;
  else el.textContent = markup;
}

function __modal(html) {
  var modals = hcById('modals');
  if (!modals) return;
  modals.innerHTML = html ? String(html) : '';
  // Focus moves into a new dialog, so the keyboard works inside it.
  var first = hcDialogFocusables()[0];
  if (first) first.focus();
}

// Age notes count on between refreshes: "{age}" in the note's template is
// the time since data-since, written as the console writes ages.
function hcTickAges() {
  var now = Date.now();
  var notes = document.querySelectorAll('.age[data-since][data-tpl]');
  for (var i = 0; i < notes.length; i++) {
    var el = notes[i];
    var tpl = el.getAttribute('data-tpl');
    var since = Number(el.getAttribute('data-since'));
    if (!isFinite(since) || tpl.indexOf('{age}') < 0) continue;
    var s = Math.max(0, Math.floor((now - since) / 1000));
    var age = s < 60 ? s + ' s' : (s >= 3600 ? Math.floor(s / 3600) + ' h' : Math.floor(s / 60) + ' min');
    var text = tpl.replace('{age}', age);
    if (el.textContent !== text) el.textContent = text;
  }
}

// The open dialog's controls that take focus, in order; none when no dialog
// is open.
function hcDialogFocusables() {
  var modal = document.querySelector('#modals .modal');
  if (!modal) return [];
  var all = modal.querySelectorAll('button, [href], input, select, textarea, [tabindex]');
  var out = [];
  for (var i = 0; i < all.length; i++) {
    var el = all[i];
    if (el.disabled || el.getAttribute('tabindex') === '-1' || el.type === 'hidden') continue;
    if (!el.getClientRects().length) continue;  // not shown
    out.push(el);
  }
  return out;
}

// Escape does what the dialog's own cancel or close button does.
function hcDismissDialog() {
  var modal = document.querySelector('#modals .modal');
  if (!modal) return false;
  var dismiss = modal.querySelector(
    'button[data-act="hcCancel"], button[data-act="hcCloseNode"], button[data-act="hcClose"]');
  if (!dismiss) return false;
  dismiss.click();
  return true;
}

// Tab and Shift+Tab go round the open dialog's controls, never behind it.
function hcKeepFocusInDialog(ev) {
  var items = hcDialogFocusables();
  if (!items.length) return;
  var modal = document.querySelector('#modals .modal');
  var at = items.indexOf(document.activeElement);
  var next = null;
  if (!modal.contains(document.activeElement) || at < 0) next = ev.shiftKey ? items[items.length - 1] : items[0];
  else if (ev.shiftKey && at === 0) next = items[items.length - 1];
  else if (!ev.shiftKey && at === items.length - 1) next = items[0];
  if (next) {
    ev.preventDefault();
    next.focus();
  }
}

var hcMaxToast = 600;
var hcMaxToasts = 6;

function __toast(t) {
  var box = hcById('toasts');
  if (!box || !t || !t.text) return;
  // Shown where the operator looks already (an open form's error line).
  if (t.unless) {
    try { if (document.querySelector(String(t.unless))) return; } catch (e) { /* shown */ }
  }
  var level = /^[a-z]+$/.test(t.level || '') ? t.level : 'info';
  var el = document.createElement('div');
  el.className = 'toast ' + level;
  el.setAttribute('role', level === 'error' ? 'alert' : 'status');
  // A notice carries a cluster's text, which may be any length: it is cut
  // to what a notice can show.
  var text = String(t.text);
  el.textContent = text.length > hcMaxToast ? text.slice(0, hcMaxToast) + '\u2026' : text;
  box.appendChild(el);
  // Oldest first out when the stack is full or reaches the top.
  while (box.children.length > 1 &&
         (box.children.length > hcMaxToasts || box.scrollHeight > box.clientHeight)) {
    box.removeChild(box.firstElementChild);
  }
  setTimeout(function () {
    if (el.parentNode) el.parentNode.removeChild(el);
  }, level === 'error' ? 12000 : 6000);
}

function __setNav(view) {
  var links = document.querySelectorAll('#nav [id^="nav-"]');
  for (var i = 0; i < links.length; i++) {
    links[i].classList.toggle('active', links[i].id === 'nav-' + view);
  }
}

/* ---- Chart hover ---- */

function hcTipRecord(rect) {
  try {
    var rec = JSON.parse(rect.getAttribute('data-tip') || '');
    return rec && Array.isArray(rec.x) && rec.x.length > 0 ? rec : null;
  } catch (e) {
    return null;
  }
}

function hcHover(ev, rect) {
  var rec = hcTipRecord(rect);
  var svg = rect.ownerSVGElement;
  var tip = hcById('tip');
  if (!rec || !svg || !tip) return;
  var box = svg.getBoundingClientRect();
  var vb = svg.viewBox && svg.viewBox.baseVal;
  if (!box.width || !vb || !vb.width) return;
  window.hcTipChart = svg;
  var vx = (ev.clientX - box.left) * vb.width / box.width;
  var best = 0;
  for (var i = 1; i < rec.x.length; i++) {
    if (Math.abs(rec.x[i] - vx) < Math.abs(rec.x[best] - vx)) best = i;
  }
  var cursor = svg.querySelector('line.cursor');
  if (cursor) {
    cursor.setAttribute('x1', rec.x[best]);
    cursor.setAttribute('x2', rec.x[best]);
    cursor.setAttribute('visibility', 'visible');
  }
  tip.textContent = '';
  var head = document.createElement('div');
  head.className = 'tip-head';
  head.textContent = (rec.labels && rec.labels[best]) || '';
  tip.appendChild(head);
  // Lists that are not arrays count as empty: a malformed record shows no rows.
  var names = Array.isArray(rec.names) ? rec.names : [];
  var keys = Array.isArray(rec.keys) ? rec.keys : [];
  var colors = Array.isArray(rec.colors) ? rec.colors : [];
  var row = Array.isArray(rec.values) && Array.isArray(rec.values[best]) ? rec.values[best] : [];
  for (var s = 0; s < names.length; s++) {
    var key = keys[s];
    if (key !== undefined && key !== null && hcSeriesOff(svg, String(key))) continue;
    var line = document.createElement('div');
    line.className = 'tip-row';
    var name = document.createElement('span');
    name.className = 'name';
    name.textContent = String(names[s]);
    if (colors[s]) name.style.color = String(colors[s]);
    var value = document.createElement('span');
    value.textContent = row[s] === undefined || row[s] === null ? '' : String(row[s]);
    line.appendChild(name);
    line.appendChild(value);
    tip.appendChild(line);
  }
  // Shown first, so that its size is known: it stays inside the window.
  tip.classList.remove('hidden');
  tip.style.left = Math.max(0, Math.min(ev.clientX + 14, window.innerWidth - tip.offsetWidth - 8)) + 'px';
  tip.style.top = Math.max(0, Math.min(ev.clientY + 14, window.innerHeight - tip.offsetHeight - 8)) + 'px';
}

function hcSeriesOff(svg, key) {
  var paths = svg.querySelectorAll('path.series');
  for (var i = 0; i < paths.length; i++) {
    if (paths[i].getAttribute('data-key') === key && paths[i].classList.contains('off')) return true;
  }
  return false;
}

// The tooltip belongs to the chart it was shown for: once a patch or a
// new view takes that chart away, the tooltip goes with it.
function hcDropOrphanTip() {
  var tip = hcById('tip');
  if (!tip || tip.classList.contains('hidden')) return;
  if (!window.hcTipChart || !document.contains(window.hcTipChart)) tip.classList.add('hidden');
}

function hcUnhover(rect) {
  var tip = hcById('tip');
  if (tip) tip.classList.add('hidden');
  var cursor = rect.ownerSVGElement && rect.ownerSVGElement.querySelector('line.cursor');
  if (cursor) cursor.setAttribute('visibility', 'hidden');
}

function hcIsHover(el) {
  return !!el && el.classList && el.classList.contains('hover') && !!el.ownerSVGElement;
}

/* ---- Delegated actions ---- */

// [usual trigger, argument sources]: "name" reads data-name, "int:name" reads
// it as an integer, "bool:name" is true for "true", "@value" is the element's
// value and "@el" the element itself.
var hcActs = {
  hcNav: ['click', ['view']],
  hcSearch: ['input', ['@value']],
  hcSetLanguage: ['change', ['@value']],
  hcSetRefresh: ['change', ['@value']],
  hcRefreshNow: ['click', []],
  hcPick: ['click', []],
  hcImport: ['click', []],
  hcTest: ['click', ['profile']],
  hcSwitch: ['click', ['profile']],
  hcRemove: ['click', ['profile', 'question']],
  hcAsk: ['click', ['int:node', 'action']],
  hcConfirm: ['click', ['int:node', 'action', 'expected', 'bool:clusterstop']],
  hcCancel: ['click', ['int:node']],
  hcOpenNode: ['click', ['int:node']],
  hcSortNodes: ['click', ['col', 'dir']],
  hcNodeTab: ['click', ['tab']],
  hcCloseNode: ['click', []],
  hcClose: ['click', []],
  hcNewRule: ['click', []],
  hcEditRule: ['click', ['int:rule']],
  hcAskDeleteRule: ['click', ['int:rule']],
  hcDeleteRule: ['click', ['int:rule']],
  hcToggleRule: ['click', ['int:rule']],
  hcSaveRule: ['click', ['int:rule']],
  hcMoveRule: ['click', ['int:rule', 'dir']],
  hcApplyRules: ['click', []],
  hcConfirmApply: ['click', []],
  hcRecheckKerberos: ['click', ['@el']],
  hcFilters: ['click', []],
  hcClearFilters: ['click', []],
  hcPause: ['click', []],
  hcSetRange: ['click', ['range']],
  hcClearEvents: ['click', []],
  hcOpenLogs: ['click', []],
  hcITFilter: ['input', []],
  hcToggleSeries: ['change', ['key', '@el']],
  hcSiteNodes: ['click', ['@el']],
  hcCloseSite: ['click', []]
};

// The argument list of an action element, or null when one does not parse.
function hcArgs(el, sources) {
  var args = [];
  for (var i = 0; i < sources.length; i++) {
    var src = sources[i];
    if (src === '@value') { args.push(el.value); continue; }
    if (src === '@el') { args.push(el); continue; }
    var colon = src.indexOf(':');
    var kind = colon < 0 ? '' : src.slice(0, colon);
    var raw = el.getAttribute('data-' + src.slice(colon + 1));
    if (kind === 'int') {
      if (raw === null || !/^\s*-?\d+\s*$/.test(raw)) return null;
      args.push(parseInt(raw, 10));
    } else if (kind === 'bool') {
      args.push(raw === 'true');
    } else {
      args.push(raw === null ? '' : raw);
    }
  }
  return args;
}

function hcNativeClick(el) {
  var tag = el.tagName;
  return tag === 'BUTTON' || tag === 'INPUT' || tag === 'SELECT' || tag === 'TEXTAREA' ||
         tag === 'SUMMARY' || (tag === 'A' && el.hasAttribute('href'));
}

function hcDispatch(ev, trigger) {
  for (var el = ev.target; el && el.nodeType === 1; el = el.parentElement) {
    var name = el.getAttribute('data-act');
    if (name !== null) {
      var act = Object.prototype.hasOwnProperty.call(hcActs, name) ? hcActs[name] : null;
      if (!act) return;
      var on = el.getAttribute('data-on') || act[0];
      var fires = on === trigger ||
                  (trigger === 'enter' && on === 'click' && !hcNativeClick(el));
      if (!fires) return;
      var args = hcArgs(el, act[1]);
      if (args === null) return;
      if (trigger === 'enter') ev.preventDefault();
      window[name].apply(null, args);
      return;
    }
    if (el.hasAttribute('data-stop')) return;
  }
}

function hcWire() {
  if (window.hcWired) return;
  window.hcWired = true;
  document.addEventListener('click', function (ev) { hcDispatch(ev, 'click'); });
  document.addEventListener('input', function (ev) { hcDispatch(ev, 'input'); });
  document.addEventListener('change', function (ev) { hcDispatch(ev, 'change'); });
  document.addEventListener('keydown', function (ev) {
    if (ev.key === 'Escape' && !ev.isComposing && hcDismissDialog()) {
      ev.preventDefault();
      return;
    }
    if (ev.key === 'Tab') hcKeepFocusInDialog(ev);
    if (ev.key === 'Enter' && !ev.isComposing) hcDispatch(ev, 'enter');
  });
  document.addEventListener('mousemove', function (ev) {
    if (hcIsHover(ev.target)) hcHover(ev, ev.target);
  });
  document.addEventListener('dragover', hcDragOver);
  document.addEventListener('dragleave', hcDragLeave);
  document.addEventListener('drop', hcDrop);
  document.addEventListener('mouseout', function (ev) {
    if (hcIsHover(ev.target)) hcUnhover(ev.target);
  });
  window.addEventListener('resize', function () { hcChunkLists(true); });
  hcListen();
  setInterval(hcTickAges, 1000);
  hcChunkLists(false);
}

hcWire();
