// The native side's method and event names, as the page may call and hear them.
export const METHODS = [
  'app.info', 'app.setNativeStrings', 'app.ping', 'settings.get', 'settings.set', 'app.openExternal',
  'app.openDataFolder', 'app.showMain', 'app.hideMain', 'app.exit', 'app.devtools', 'app.reload', 'app.copyText',
  'window.minimize', 'window.toggleMaximize', 'window.close', 'window.beginMove', 'window.beginResize', 'window.state',
  'tz.list', 'accounts.list', 'accounts.calDavPresets', 'holidays.regions', 'accounts.addGoogle',
  'accounts.addMicrosoft', 'accounts.cancelAuth', 'accounts.addCalDav', 'accounts.addWebCal', 'accounts.addHoliday',
  'accounts.update', 'accounts.reorder', 'accounts.remove', 'accounts.reauth', 'sync.now', 'network.status',
  'calendars.list', 'calendars.update', 'calendars.create', 'calendars.delete', 'calendars.setDefault',
  'calendars.exportIcs', 'calendars.sharing.get', 'calendars.sharing.add', 'calendars.sharing.remove',
  'calendars.sharing.update', 'calendars.sharing.setPublic', 'calendars.publish.pick', 'calendars.publish.set',
  'calendars.publish.openFolder', 'events.exportInvite', 'events.list', 'events.get', 'events.save', 'events.delete',
  'events.move', 'events.respond', 'events.search', 'events.searchAdvanced', 'events.bulk', 'events.exportList',
  'events.exportIcs', 'lunar.range', 'ics.pickFile', 'ics.preview', 'ics.import', 'tasks.lists', 'tasks.list',
  'tasks.save', 'tasks.delete', 'tasks.createList', 'tasks.updateList', 'tasks.deleteList', 'widgets.list',
  'widgets.self', 'widgets.add', 'widgets.update', 'widgets.close', 'widgets.beginMove', 'widgets.beginResize',
  'widgets.showAll', 'reminders.pending', 'reminders.dismiss', 'reminders.snooze', 'print.show', 'print.pdf',
  'backup.list', 'backup.run', 'backup.restore', 'backup.delete', 'backup.pickDir', 'backup.pickFile',
];

export const EVENTS = ['events.changed', 'tasks.changed', 'accounts.changed', 'widgets.changed', 'settings.changed', 'sync.status',
  'network.status', 'reminder.fired', 'reminders.updated', 'theme.changed', 'day.changed', 'app.navigate', 'window.state',
  'files.dropped', 'print.pdfDone'];
