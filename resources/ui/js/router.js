// js/router.js - what this view draws: the route after "#", its widget id,
// and the "lang"/"sys" query the native side put in the start address.

export function parseRoute(hash) {
  const raw = String(hash ?? '').replace(/^#/, '') || '/main';
  const q = raw.indexOf('?');
  const path = q < 0 ? raw : raw.slice(0, q);
  const params = new URLSearchParams(q < 0 ? '' : raw.slice(q + 1));
  const widget = /^\/widget\/(miniMonth|miniAgenda|miniApp|month|week)$/.exec(path);
  if (path === '/main') return { name: 'main', id: '' };
  if (path === '/reminder') return { name: 'reminder', id: '' };
  if (widget) return { name: 'widget', kind: widget[1], id: params.get('id') ?? '' };
  return { name: 'empty', id: '' };
}

export function parseQuery(search) {
  const p = new URLSearchParams(String(search ?? ''));
  return { lang: p.get('lang') || 'system', sys: p.get('sys') || '' };
}
