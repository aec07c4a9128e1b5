// js/views/dialogs.js - small modal questions over the page: each resolves
// with the value of the button chosen, or null on Escape or Cancel.
import { h, $ } from '../dom.js';
import { t } from '../i18n.js';

export function ask(title, message, buttons) {
  return new Promise((resolve) => {
    const layer = $('#modal');
    const close = (v) => { layer.replaceChildren(); layer.hidden = true; resolve(v); };
    const box = h('div', { class: 'dialog', role: 'alertdialog', 'aria-modal': 'true', 'aria-label': title },
      h('h2', null, title), message ? h('p', null, message) : null,
      h('div', { class: 'buttons' },
        buttons.map((b) => h('button', { type: 'button', class: b.primary ? 'primary' : b.danger ? 'danger' : '', 'data-v': b.value }, b.label)),
        h('button', { type: 'button', 'data-v': '' }, t('common.cancel'))));
    box.addEventListener('click', (e) => {
      const btn = e.target.closest('button[data-v]');
      if (btn) close(btn.dataset.v || null);
    });
    box.addEventListener('keydown', (e) => { if (e.key === 'Escape') { e.stopPropagation(); close(null); } });
    layer.replaceChildren(box);
    layer.hidden = false;
    box.querySelector('button')?.focus();
  });
}

// The series question when one occurrence is edited or deleted.
export function askScope(deleting) {
  return ask(t(deleting ? 'scope.deleteTitle' : 'scope.editTitle'), null, [
    { value: 'this', label: t('scope.this'), primary: true },
    { value: 'following', label: t('scope.following') },
    { value: 'all', label: t('scope.all') },
  ]);
}

export const confirmDelete = (title) => ask(t('event.deleteTitle'), title, [{ value: 'yes', label: t('common.delete'), danger: true }]);
