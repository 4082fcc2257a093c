// Engine pre-flight: runs before any application code and loads the page's entry module only when the
// engine has everything the program needs. Kept to old syntax so that old engines can still run it.
(function () {
  var script = document.currentScript;
  var entry = (script && script.getAttribute('data-entry')) || 'js/app.js';

  function hasWasm() {
    return typeof WebAssembly === 'object' && typeof WebAssembly.instantiate === 'function';
  }
  function hasModules() {
    try {
      return 'noModule' in document.createElement('script');
    } catch (e) {
      return false;
    }
  }
  function hasWorkers() {
    return typeof Worker === 'function';
  }
  function hasPrivateFiles() {
    return !!(navigator.storage && typeof navigator.storage.getDirectory === 'function');
  }
  function hasModernCss() {
    try {
      return !!(window.CSS && CSS.supports && CSS.supports('color', 'color-mix(in srgb, red 50%, blue)'));
    } catch (e) {
      return false;
    }
  }

  var FEATURES = [
    { ok: hasWasm, en: 'WebAssembly', fa: 'WebAssembly' },
    { ok: hasModules, en: 'JavaScript modules', fa: 'ماژول‌های جاوااسکریپت' },
    { ok: hasWorkers, en: 'Web Workers', fa: 'Web Worker' },
    { ok: hasPrivateFiles, en: 'private file storage (OPFS)', fa: 'حافظهٔ فایل خصوصی (OPFS)' },
    { ok: hasModernCss, en: 'modern CSS (color-mix)', fa: 'CSS جدید (color-mix)' }
  ];

  var TEXTS = {
    en: {
      title: 'Update your browser',
      body: "This browser is too old and lacks things Vemo needs, so Vemo didn't open. Your data is still there; nothing was deleted.",
      step1: 'Update your browser to its latest version (iPhone and iPad: Settings → General → Software Update).',
      step2: 'Open Vemo again.',
      missing: 'Missing: ',
      retry: 'Try again'
    },
    fa: {
      title: 'مرورگرت رو به‌روز کن',
      body: 'این مرورگر قدیمیه و چیزهایی که ویمو لازم داره رو نداره، برای همین ویمو باز نشد. اطلاعاتت سر جاشه و چیزی پاک نشده.',
      step1: 'مرورگرت رو به آخرین نسخه به‌روز کن (آیفون و آی‌پد: تنظیمات ← عمومی ← به‌روزرسانی نرم‌افزار).',
      step2: 'ویمو رو دوباره باز کن.',
      missing: 'چیزهایی که کمه: ',
      retry: 'دوباره امتحان کن'
    }
  };

  function escapeText(s) {
    return String(s).replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/"/g, '&quot;');
  }

  function storedLang() {
    try {
      var prefs = JSON.parse(localStorage.getItem('vemo.prefs.v1'));
      return prefs && prefs.lang === 'en' ? 'en' : 'fa';
    } catch (e) {
      return 'fa';
    }
  }

  function explain(missing) {
    var lang = storedLang();
    var t = TEXTS[lang];
    var dir = lang === 'fa' ? 'rtl' : 'ltr';
    var names = [];
    for (var i = 0; i < missing.length; i++) names.push(missing[i][lang]);
    var root = document.documentElement;
    root.setAttribute('lang', lang);
    root.setAttribute('dir', dir);
    document.body.style.background = '#06100C';
    document.body.innerHTML =
      '<div class="compat-page" dir="' + dir + '" style="max-width:560px;margin:8vh auto 0;padding:22px 20px;' +
      'font-family:Vazirmatn,Tahoma,sans-serif;line-height:1.9;color:#eaf3ec;background:#13241b;' +
      'border:1px solid #2f4a3a;border-radius:18px">' +
      '<h1 style="font-size:21px;margin:0 0 8px">' + escapeText(t.title) + '</h1>' +
      '<p>' + escapeText(t.body) + '</p>' +
      '<ol><li>' + escapeText(t.step1) + '</li><li>' + escapeText(t.step2) + '</li></ol>' +
      '<p style="font-size:13px;opacity:.75">' + escapeText(t.missing + names.join('، ')) + '</p>' +
      '<button id="compat-retry" type="button" style="border:0;border-radius:999px;padding:8px 20px;' +
      'background:#3fa36b;color:#05140c;font:inherit;font-weight:bold;cursor:pointer">' + escapeText(t.retry) +
      '</button></div>';
    document.title = t.title;
    document.getElementById('compat-retry').addEventListener('click', function () {
      location.reload();
    });
  }

  var missing = [];
  for (var i = 0; i < FEATURES.length; i++) {
    var ok = false;
    try {
      ok = FEATURES[i].ok();
    } catch (e) {
      ok = false;
    }
    if (!ok) missing.push(FEATURES[i]);
  }
  if (missing.length === 0) {
    // The database worker starts now, so the data opens while the entry's modules load; the page
    // takes it over when it opens the data, with any start-up failure kept for it.
    var workerUrl = script && script.getAttribute('data-worker');
    if (workerUrl) {
      try {
        var early = { worker: new Worker(workerUrl, { type: 'module' }), error: null };
        early.worker.addEventListener('error', function (ev) {
          if (ev.preventDefault) ev.preventDefault();
          early.error = early.error || ev;
        });
        window.vemoEarlyWorker = early;
      } catch (e) {
        // The page starts its own.
      }
    }
    var module = document.createElement('script');
    module.type = 'module';
    module.src = entry;
    document.body.appendChild(module);
  } else {
    explain(missing);
  }
})();
