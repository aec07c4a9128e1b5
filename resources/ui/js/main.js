// js/main.js - start: the native web view provides window.chrome.webview.
import { startPage } from './views/app.js';

if (window.chrome?.webview) startPage(window.chrome.webview);
else document.getElementById('app')?.append('The page must be opened by Quorvanta.');
