/*
 * Builds the fleet dashboard as one HTML string: a template with two placeholders, @LANG@ for the
 * html lang attribute and @TEXTS@ for a JSON object of captions, which dashboardPage fills from
 * the station's text catalog. The embedded script takes every caption from that object, restores a
 * token from sessionStorage or shows the login row, loads the job list once, redraws the scale
 * table every three seconds and follows the event stream. Events are cut at blank lines, and the
 * last id seen is sent back as Last-Event-ID when the stream is reopened one second after a
 * failure. A 401 or 403 from any call forgets the token and shows the login row again.
 */
#include "core/api/dashboard_page.h"

#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/i18n/mainconsts.h"

namespace steelyard::api {

namespace {

using mainconsts::Id;

// The events are read with fetch() and a stream reader rather than
// EventSource: EventSource cannot send the Authorization header, and a token
// in the URL would end up in logs and the browser's history.
constexpr std::string_view kPage = R"html(<!DOCTYPE html>
<html lang="@LANG@"><head><meta charset="utf-8"><meta name="viewport" content="width=device-width">
<title></title>
<style>
body{font:14px system-ui,sans-serif;margin:0;background:#f4f5f7;color:#222}
header{background:#24323f;color:#fff;padding:10px 16px;font-size:18px}
main{padding:12px 16px}
section{background:#fff;border-radius:6px;padding:10px 14px;margin-bottom:14px;box-shadow:0 1px 2px #0002}
h2{font-size:15px;margin:4px 0 10px}
table{border-collapse:collapse;width:100%}
th,td{text-align:left;padding:4px 8px;border-bottom:1px solid #e4e6ea;white-space:nowrap}
td.err{white-space:normal;color:#a01818}
.on{color:#1b7f2a;font-weight:600}.off{color:#a01818;font-weight:600}.unknown{color:#888}
.job{margin-bottom:10px}.job h3{font-size:14px;margin:6px 0}
.state-done{color:#1b7f2a}.state-failed,.state-error{color:#a01818}.state-running,.state-normal,.state-testing{color:#1d5fa8}
progress{width:220px;height:14px}
#login{display:flex;gap:8px;align-items:center}
#login input{width:420px;padding:4px}
</style></head>
<body><header id="title"></header><main>
<section id="login" hidden><label for="token" id="token-label"></label><input id="token" type="password" autocomplete="off"><button id="connect"></button></section>
<section><h2 id="scales-title"></h2><table id="scales"><thead><tr>
<th data-t="scaleNo"></th><th data-t="address"></th><th data-t="description"></th><th data-t="groups"></th><th data-t="enabled"></th>
<th data-t="reachable"></th><th data-t="lastDownload"></th><th data-t="lastCollection"></th><th data-t="lastError"></th>
</tr></thead><tbody></tbody></table></section>
<section><h2 id="jobs-title"></h2><div id="jobs"></div></section>
<section><h2 id="errors-title"></h2><table id="errors"><tbody></tbody></table></section>
</main>
<script>
"use strict";
const T = @TEXTS@;
document.title = T.title;
document.getElementById('title').textContent = T.title;
document.getElementById('token-label').textContent = T.token;
document.getElementById('connect').textContent = T.connect;
document.getElementById('scales-title').textContent = T.scales;
document.getElementById('jobs-title').textContent = T.jobs;
document.getElementById('errors-title').textContent = T.errors;
for (const th of document.querySelectorAll('th[data-t]')) th.textContent = T[th.dataset.t];

let token = sessionStorage.getItem('steelyard-token');
let lastEvent = '';
let following = false;

function cell(row, text, cls) {
  const td = row.insertCell();
  td.textContent = text == null ? '' : String(text);
  if (cls) td.className = cls;
  return td;
}
function showLogin() {
  token = null;
  sessionStorage.removeItem('steelyard-token');
  document.getElementById('login').hidden = false;
}
async function api(path) {
  const r = await fetch(path, {headers: {Authorization: 'Bearer ' + token}});
  if (r.status === 401 || r.status === 403) { showLogin(); throw new Error(r.status); }
  if (!r.ok) throw new Error(r.status);
  return r.json();
}
function renderScales(scales) {
  const body = document.querySelector('#scales tbody');
  body.replaceChildren();
  const errors = document.querySelector('#errors tbody');
  errors.replaceChildren();
  for (const s of scales) {
    const row = body.insertRow();
    row.dataset.scale = s.SCALENO;
    cell(row, s.SCALENO);
    cell(row, s.ADDR);
    cell(row, s.DSEC);
    cell(row, s.GRPNO.join(', '));
    cell(row, s.ISVALID ? '\u2713' : '');
    if (s.reachable == null) cell(row, '-', 'unknown reachable');
    else cell(row, s.reachable ? T.reachable : T.unreachable, (s.reachable ? 'on' : 'off') + ' reachable');
    cell(row, s.lastDownload);
    cell(row, s.lastCollection);
    cell(row, s.lastError ? s.lastError.message : '', 'err');
    if (s.lastError) {
      const e = errors.insertRow();
      cell(e, s.lastError.at);
      cell(e, s.SCALENO + '-' + s.ADDR);
      cell(e, s.lastError.job);
      cell(e, s.lastError.message, 'err');
    }
  }
}
function stateText(state) {
  return {running: T.running, done: T.done, failed: T.failed}[state] || state;
}
function jobBox(id, caption) {
  let box = document.getElementById('job-' + id);
  if (!box) {
    box = document.createElement('div');
    box.className = 'job';
    box.id = 'job-' + id;
    const h = document.createElement('h3');
    h.append(document.createTextNode('#' + id + ' ' + (caption || '') + ' '));
    const st = document.createElement('span');
    st.className = 'job-state';
    h.append(st);
    const table = document.createElement('table');
    table.append(document.createElement('tbody'));
    box.append(h, table);
    document.getElementById('jobs').prepend(box);
  }
  return box;
}
function setJobState(box, state) {
  const st = box.querySelector('.job-state');
  st.textContent = stateText(state);
  st.className = 'job-state state-' + state;
  box.dataset.state = state;
}
function setScale(box, s) {
  let row = box.querySelector('tr[data-scale="' + s.SCALENO + '"]');
  if (!row) {
    row = box.querySelector('tbody').insertRow();
    row.dataset.scale = s.SCALENO;
    cell(row, s.SCALENO + '-' + s.ADDR);
    cell(row, '', 'scale-state');
    const td = row.insertCell();
    const p = document.createElement('progress');
    p.max = 100;
    td.append(p);
    cell(row, '', 'percent');
    cell(row, '', 'err');
  }
  const st = row.cells[1];
  st.textContent = s.state;
  st.className = 'scale-state state-' + s.state;
  row.querySelector('progress').value = s.percent;
  row.cells[3].textContent = s.percent + '%';
  row.cells[4].textContent = s.error || '';
}
function renderJob(j) {
  const box = jobBox(j.job, j.caption);
  setJobState(box, j.state);
  for (const s of j.scales) setScale(box, s);
}
function handle(block) {
  let kind = 'message', data = '';
  for (const line of block.split('\n')) {
    if (line.startsWith('id:')) lastEvent = line.slice(3).trim();
    else if (line.startsWith('event:')) kind = line.slice(6).trim();
    else if (line.startsWith('data:')) data += line.slice(5).trim();
  }
  if (!data) return;
  const e = JSON.parse(data);
  if (kind === 'scale') {
    const box = jobBox(e.job);
    if (!box.dataset.state) setJobState(box, 'running');
    setScale(box, e);
  } else if (kind === 'job') {
    setJobState(jobBox(e.job), e.state);
    refresh();
  }
}
async function follow() {
  if (following) return;
  following = true;
  while (token) {
    try {
      const headers = {Authorization: 'Bearer ' + token};
      if (lastEvent) headers['Last-Event-ID'] = lastEvent;
      const r = await fetch('/api/v1/events', {headers});
      if (r.status === 401 || r.status === 403) { showLogin(); break; }
      const reader = r.body.getReader();
      const decoder = new TextDecoder();
      let buffer = '';
      for (;;) {
        const {value, done} = await reader.read();
        if (done) break;
        buffer += decoder.decode(value, {stream: true});
        let end;
        while ((end = buffer.indexOf('\n\n')) >= 0) {
          handle(buffer.slice(0, end));
          buffer = buffer.slice(end + 2);
        }
      }
    } catch (e) {
      await new Promise(r => setTimeout(r, 1000));
    }
  }
  following = false;
}
async function refresh() {
  if (!token) return;
  try { renderScales((await api('/api/v1/scales')).scales); } catch (e) {}
}
async function begin() {
  document.getElementById('login').hidden = true;
  try {
    for (const j of (await api('/api/v1/jobs')).jobs) renderJob(j);
  } catch (e) { return; }
  refresh();
  follow();
}
document.getElementById('connect').addEventListener('click', () => {
  token = document.getElementById('token').value.trim();
  if (!token) return;
  sessionStorage.setItem('steelyard-token', token);
  begin();
});
document.getElementById('token').addEventListener('keydown', e => {
  if (e.key === 'Enter') document.getElementById('connect').click();
});
setInterval(refresh, 3000);
if (token) begin(); else showLogin();
</script></body></html>
)html";

// Replaces every occurrence of from in text with to, in place and left to right.
void replaceAll(std::string& text, std::string_view from, std::string_view to) {
  // The next search starts just past the text inserted, so a replacement that itself contains from
  // is never rescanned; for example "</" turns into the three characters <\/ at offset 0, and the
  // next search begins at offset 3.
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

}  // namespace

// addFleetRoutes calls this once and serves the same string for every request to "/", so the
// captions and language are those of the catalog when the routes are set up.
std::string dashboardPage() {
  using mainconsts::text;
  // Starts as null and becomes an object on the first assignment by a string key.
  nlohmann::json texts;
  // Each key is a name the script reads: the page and section captions by fixed property, the
  // column captions through each th's data-t attribute, and running, done and failed through
  // stateText, which shows the raw state when its key is absent.
  const std::pair<const char*, Id> names[] = {
      {"title", Id::str_dash_title},
      {"token", Id::str_dash_token},
      {"connect", Id::str_dash_connect},
      {"scales", Id::str_dash_scales},
      {"jobs", Id::str_dash_jobs},
      {"errors", Id::str_dash_errors},
      {"reachable", Id::str_dash_reachable},
      {"unreachable", Id::str_dash_unreachable},
      {"lastDownload", Id::str_dash_last_download},
      {"lastCollection", Id::str_dash_last_collection},
      {"lastError", Id::str_dash_last_error},
      {"running", Id::str_dash_job_running},
      {"done", Id::str_dash_job_done},
      {"failed", Id::str_dash_job_failed},
      {"scaleNo", Id::str_caption_edt_SCALENO},
      {"address", Id::str_caption_edt_ADDR},
      {"description", Id::str_caption_edt_DSEC},
      {"groups", Id::str_caption_edt_GRPNO},
      {"enabled", Id::str_caption_chk_IsValid},
  };
  // Each caption is looked up in the catalog at this moment, so the page carries whatever language
  // is active when it is built.
  for (const auto& [name, id] : names) texts[name] = std::string(text(id));
  // Indent -1 gives compact output; with ensure_ascii off, non-ASCII captions stay UTF-8;
  // error_handler_t::replace puts U+FFFD in place of invalid UTF-8 instead of letting dump throw.
  std::string textsJson = texts.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  // Inside a script string literal, \/ reads back as /, so the caption values the script sees are
  // unchanged.
  replaceAll(textsJson, "</", "<\\/");  // a text can never close the script
  // The default texts are Chinese; a translation set means the other language.
  const bool chinese = text(Id::str_dash_title) == mainconsts::defaultText(Id::str_dash_title);
  // kPage is a view over a literal; a std::string is needed because replaceAll edits its text in
  // place.
  std::string page(kPage);
  // @LANG@ is filled before @TEXTS@, so a caption that happens to contain "@LANG@" is not altered
  // inside the inserted JSON.
  replaceAll(page, "@LANG@", chinese ? "zh" : "en");
  // The JSON lands as the literal of the script's const T; each placeholder appears once in the
  // template, though replaceAll would fill every occurrence.
  replaceAll(page, "@TEXTS@", textsJson);
  return page;
}

}  // namespace steelyard::api
