// js/views/tasks.js - the tasks panel: lists with their open counts, the
// tasks of one list (title, notes, due date, done), and the lists' own
// add, rename, colour and delete. Also drawn small by the widgets.
import { h, colorOr, isColor } from '../dom.js';
import { call } from '../bridge.js';
import { t } from '../i18n.js';
import { store, PALETTE, fmtShortDate, toast } from './ctx.js';
import { dayFromIso, isoFromDay } from '../time.js';
import { ask } from './dialogs.js';
import { askText } from './accounts.js';

// Loads overlap (a change event and the control's own reload): the latest
// one started wins, so an older answer cannot bring back the list it saw.
let tasksLoads = 0;
export async function loadTasks() {
  const load = ++tasksLoads;
  const s = store.get();
  const lists = (await call('tasks.lists')) ?? [];
  const listId = lists.some((l) => l.id === s.taskListId) ? s.taskListId : lists[0]?.id ?? '';
  const tasks = listId ? (await call('tasks.list', { listId })) ?? [] : [];
  if (load !== tasksLoads) return;
  store.set({ taskLists: lists, taskListId: listId, tasks });
}

const dueText = (due) => { const d = dayFromIso(due); return Number.isFinite(d) ? fmtShortDate(d) : ''; };

export function renderTasks(s, root, compact = false) {
  const lists = s.taskLists ?? [];
  const list = lists.find((l) => l.id === s.taskListId);
  const tasks = [...(s.tasks ?? [])].sort((a, b) => (a.done - b.done) || (a.order ?? 0) - (b.order ?? 0));
  const editing = s.taskEdit;
  const today = s.today;
  root.replaceChildren(...[
    h('div', { class: 'tasks-head' },
      h('select', { name: 'taskList', 'aria-label': t('tasks.list') }, lists.map((l) => h('option', { value: l.id, selected: l.id === s.taskListId },
        `${l.name} (${l.openCount ?? 0})`))),
      compact ? null : h('button', { type: 'button', class: 'icon', 'data-task-list': 'menu', 'aria-label': t('tasks.listMenu'), 'aria-haspopup': 'menu' }, '⋯')),
    s.taskListMenu && !compact ? h('div', { class: 'menu task-menu', role: 'menu' },
      h('button', { type: 'button', role: 'menuitem', 'data-task-list': 'new' }, t('tasks.newList')),
      list ? h('button', { type: 'button', role: 'menuitem', 'data-task-list': 'rename' }, t('tasks.renameList')) : null,
      list ? h('div', { class: 'swatches' }, PALETTE.map((c) => h('button', { type: 'button', class: 'sw', 'data-task-list-color': c, style: { '--c': c }, 'aria-label': c }))) : null,
      list ? h('button', { type: 'button', role: 'menuitem', class: 'danger', 'data-task-list': 'delete' }, t('tasks.deleteList')) : null) : null,
    list ? h('form', { class: 'task-add', 'data-task-add': '1' },
      h('input', { type: 'text', name: 'title', placeholder: t('tasks.addPlaceholder'), 'aria-label': t('tasks.addPlaceholder'), autocomplete: 'off' })) : null,
    h('ul', { class: 'task-list', style: { '--c': colorOr(list?.color, PALETTE[0]) } }, tasks.length ? tasks.map((k) => {
      const dueDay = dayFromIso(k.due);
      return h('li', { class: `task${k.done ? ' done' : ''}`, 'data-task': k.id },
        h('input', { type: 'checkbox', 'data-task-done': k.id, checked: !!k.done, 'aria-label': t('tasks.done') }),
        editing === k.id && !compact ? h('form', { class: 'task-edit grow', 'data-task-edit': k.id },
          h('input', { type: 'text', name: 'title', value: k.title, 'aria-label': t('event.title') }),
          h('textarea', { name: 'notes', rows: 2, placeholder: t('tasks.notes'), 'aria-label': t('tasks.notes') }, k.notes ?? ''),
          h('div', { class: 'row2' }, h('input', { type: 'date', name: 'due', value: k.due ? String(k.due).slice(0, 10) : '', 'aria-label': t('tasks.due') }),
            h('span', { class: 'grow' }),
            h('button', { type: 'button', class: 'danger', 'data-task-delete': k.id }, t('common.delete')),
            h('button', { type: 'submit', class: 'primary' }, t('common.save'))))
          : h('button', { type: 'button', class: 'task-title grow', 'data-task-open': k.id },
            h('span', { class: 'ttl' }, k.title || t('event.untitled')),
            k.notes ? h('span', { class: 'sub' }, k.notes.split('\n')[0]) : null,
            k.due ? h('span', { class: `due${Number.isFinite(dueDay) && dueDay < today && !k.done ? ' late' : ''}` }, dueText(k.due)) : null));
    }) : h('li', { class: 'empty' }, t('tasks.none')))].filter(Boolean));
}

// One handler for the panel and the widgets' task lists.
export function wireTasks(root, redraw) {
  const save = async (task) => { try { await call('tasks.save', { task }); await loadTasks(); } catch (e) { toast(e.message, 'error'); } redraw(); };
  root.addEventListener('change', async (e) => {
    if (e.target.name === 'taskList') { store.set({ taskListId: e.target.value, taskEdit: null }); await loadTasks().catch((x) => toast(x.message, 'error')); redraw(); return; }
    const id = e.target.dataset.taskDone;
    if (id) { const k = store.get().tasks.find((x) => x.id === id); if (k) await save({ ...k, done: e.target.checked }); }
  });
  root.addEventListener('submit', async (e) => {
    e.preventDefault();
    const f = e.target;
    if (f.dataset.taskAdd) {
      const title = f.elements.title.value.trim();
      if (!title) return;
      f.elements.title.value = '';
      await save({ listId: store.get().taskListId, title, done: false });
    } else if (f.dataset.taskEdit) {
      const k = store.get().tasks.find((x) => x.id === f.dataset.taskEdit);
      const due = f.elements.due.value;
      store.set({ taskEdit: null });
      if (k) await save({ ...k, title: f.elements.title.value.trim(), notes: f.elements.notes.value, due: due ? isoFromDay(dayFromIso(due)) : null });
    }
  });
  root.addEventListener('click', async (e) => {
    const b = e.target.closest('button');
    if (!b) return;
    const d = b.dataset;
    const s = store.get();
    const list = s.taskLists?.find((l) => l.id === s.taskListId);
    const run = async (fn) => { try { await fn(); await loadTasks(); } catch (x) { toast(x.message, 'error'); } store.set({ taskListMenu: false }); redraw(); };
    if (d.taskOpen) { store.set({ taskEdit: d.taskOpen }); redraw(); root.querySelector('.task-edit input')?.focus(); } else if (d.taskDelete) {
      const k = s.tasks.find((x) => x.id === d.taskDelete);
      if (await ask(t('tasks.deleteTitle'), k?.title ?? '', [{ value: 'yes', label: t('common.delete'), danger: true }]) !== 'yes') return;
      store.set({ taskEdit: null });
      await run(() => call('tasks.delete', { id: d.taskDelete }));
    } else if (d.taskList === 'menu') { store.set({ taskListMenu: !s.taskListMenu }); redraw(); } else if (d.taskList === 'new') {
      const name = await askText(t('tasks.newList'), t('tasks.listName'), '');
      if (name == null) return;
      await run(async () => { const l = await call('tasks.createList', { name: name || undefined, color: PALETTE[(s.taskLists?.length ?? 0) % PALETTE.length] }); store.set({ taskListId: l?.id }); });
    } else if (d.taskList === 'rename' && list) {
      const name = await askText(t('tasks.renameList'), t('tasks.listName'), list.name);
      if (!name) return;
      await run(() => call('tasks.updateList', { id: list.id, name }));
    } else if (d.taskListColor && list && isColor(d.taskListColor)) await run(() => call('tasks.updateList', { id: list.id, color: d.taskListColor }));
    else if (d.taskList === 'delete' && list) {
      if (await ask(t('tasks.deleteListTitle'), list.name, [{ value: 'yes', label: t('common.delete'), danger: true }]) !== 'yes') return;
      await run(() => call('tasks.deleteList', { id: list.id }));
    }
  });
}
