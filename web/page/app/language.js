/*
 * language.js - the page in the chosen language: the texts of texts.js
 * by key, and every part of the page drawn again when the language changes.
 */
'use strict';

const t = () => TEXTS[state.language];

function applyLanguage() {
  document.documentElement.lang = state.language === 'zh' ? 'zh-CN' : 'en';
  document.title = t().title;
  $('language').value = state.language;
  for (const e of document.querySelectorAll('[data-t]')) e.textContent = t()[e.dataset.t];
  $('file').setAttribute('aria-label', t().fileInput);
  $('hex-view').setAttribute('aria-label', t().hexLabel);
  $('file-list').setAttribute('aria-label', t().filesOrder);
  buildOptions();
  renderFiles();
  renderResult();
}

$('language').addEventListener('change', (event) => {
  state.language = event.target.value;
  try {
    localStorage.setItem('vorlaxe.language', state.language);
  } catch (e) {
    /* ignored */
  }
  applyLanguage();
});
