// The player of a story page. The story is data: a small index (#histoire)
// read at start, one JSON array of paragraphs per card text (#t1, #t2, ...)
// decoded when the card is shown, and the map's SVG (#carte-svg) read when the author
// view first opens. Every text reaches the page as textContent, never as
// markup. The player runs before the browser has read the texts of any card
// but the first: a card whose text is still to come is shown once the page
// is read.
(function () {
  "use strict";
  var start = performance.now();
  var story = JSON.parse(document.getElementById("histoire").textContent);
  var cards = story.fiches;  // by index position - 1
  var first = story.premiere;
  var storageKey = "histo:" + story.empreinte;
  var $ = function (id) { return document.getElementById(id); };
  var texts = {};

  function card(n) { return cards[n - 1]; }
  function plural(n, word) { return n + " " + word + (n > 1 ? "s" : ""); }
  function text(n) {
    if (!(n in texts)) texts[n] = JSON.parse($("t" + n).textContent);
    return texts[n];
  }
  // A card's text into `box`, one <p> a paragraph; with the lines kept,
  // the line breaks inside each show as written.
  function fill(box, n) {
    box.textContent = "";
    box.classList.toggle("lignes", story.lignes === true);
    text(n).forEach(function (paragraph) {
      var p = document.createElement("p");
      p.textContent = paragraph;
      box.appendChild(p);
    });
  }
  function valid(n) { return Number.isInteger(n) && n >= 1 && n <= cards.length; }

  // The path taken: `path[at]` is the card shown; back and forward move in
  // it, a choice drops what lay ahead.
  var path = [first], at = 0, resumed = false;
  try {
    var kept = JSON.parse(localStorage.getItem(storageKey) || "null");
    if (kept && Array.isArray(kept.path) && kept.path.length > 0 && kept.path.every(valid) &&
        Number.isInteger(kept.at) && kept.at >= 0 && kept.at < kept.path.length) {
      path = kept.path; at = kept.at; resumed = true;
    }
  } catch (e) { /* no storage, or a value of no use: start afresh */ }
  function keep() {
    try { localStorage.setItem(storageKey, JSON.stringify({ path: path, at: at })); } catch (e) { /* storage full or off */ }
  }

  function choiceLabel(call) { return call[0] !== "" ? call[0] : "(vers " + call[2] + ")"; }

  var pending = null;  // the `focus` of a show() that waits for the page
  function show(focus) {
    var n = path[at], c = card(n);
    if (!(n in texts) && !$("t" + n)) {
      $("fiche-titre").textContent = "Fiche " + c.a;
      $("fiche-texte").textContent = "Chargement…";
      $("choix").textContent = "";
      pending = focus;
      return;
    }
    pending = null;
    $("fiche-titre").textContent = "Fiche " + c.a;
    fill($("fiche-texte"), n);
    var list = $("choix");
    list.textContent = "";
    c.ch.forEach(function (call, i) {
      var li = document.createElement("li");
      var b = document.createElement("button");
      b.type = "button";
      var num = document.createElement("span");
      num.className = "numero";
      num.textContent = (i + 1) + ".";
      b.appendChild(num);
      b.appendChild(document.createTextNode(" " + choiceLabel(call)));
      if (call[1] === 0) {
        b.className = "absente";
        b.setAttribute("aria-disabled", "true");
        b.appendChild(document.createTextNode(" (la fiche " + call[2] + " n'existe pas)"));
      }
      b.dataset.choix = String(i + 1);
      b.addEventListener("click", function () { choose(i); });
      li.appendChild(b);
      list.appendChild(li);
    });
    $("fin").hidden = c.ch.length !== 0;
    $("retour").disabled = at === 0;
    $("avance").disabled = at === path.length - 1;
    $("annonce").textContent = "";
    document.title = "Fiche " + c.a + " · " + story.titre;
    if (authorOpen) author();
    if (focus) $("fiche-titre").focus();
  }

  // The reader moved: the path is kept at once, even before the card's text
  // is read. Showing alone keeps nothing, so that a page that found no kept
  // path never writes over one.
  function moved() {
    keep();
    show(true);
  }
  function go(n) {
    path = path.slice(0, at + 1);
    path.push(n);
    at = path.length - 1;
    moved();
  }
  function choose(i) {
    var call = card(path[at]).ch[i];
    if (!call) return;
    if (call[1] === 0) {
      $("annonce").textContent = "La fiche " + call[2] + " n'existe pas.";
      return;
    }
    go(call[1]);
  }

  $("retour").addEventListener("click", function () { if (at > 0) { at--; moved(); } });
  $("avance").addEventListener("click", function () { if (at < path.length - 1) { at++; moved(); } });
  $("recommencer").addEventListener("click", function () { path = [first]; at = 0; moved(); });
  document.addEventListener("keydown", function (e) {
    if (e.altKey || e.ctrlKey || e.metaKey) return;
    var t = e.target;
    if (t && (t.tagName === "SELECT" || t.tagName === "INPUT" || t.tagName === "TEXTAREA")) return;
    if (e.key >= "1" && e.key <= "9") { choose(Number(e.key) - 1); e.preventDefault(); }
  });

  // The author view: the map, the current card marked, a click on a card
  // jumps there.
  var authorOpen = false, authorBuilt = false;
  var marked = null;  // the map's node marked as the current card
  function buildMap() {
    var source = JSON.parse($("carte-svg").textContent);
    var svg = source && new DOMParser().parseFromString(source, "text/html").querySelector("svg");
    if (!svg) {
      // A map left out for its size says so already.
      if (!$("carte").textContent) $("carte").textContent = "Pas de carte dans cette page.";
      return;
    }
    $("carte").appendChild(document.adoptNode(svg));
    zoomMap(svg);
    $("carte").addEventListener("click", function (e) {
      var g = e.target.closest && e.target.closest("g.node.fiche");
      if (!g) return;
      var n = Number(g.id.slice("fiche-".length));
      if (valid(n)) go(n);
    });
  }
  // The map's zoom: the SVG drawn at `scale` times its own size in a panel
  // that scrolls. It opens fitted to the panel's width, but never smaller
  // than labels can be read at (a phone pans instead); "Toute la carte"
  // shows all of it. Buttons, Ctrl and the wheel (a touchpad's pinch) or
  // two fingers zoom; a drag or one finger pans.
  function zoomMap(svg) {
    var box = $("carte");
    var width = svg.width.baseVal.value, height = svg.height.baseVal.value;
    var scale = 1, readable = 0.6, most = 4;
    function zoom(s, cx, cy) {
      // The point (cx, cy) of the panel stays where it is.
      if (cx === undefined) { cx = box.clientWidth / 2; cy = box.clientHeight / 2; }
      s = Math.min(most, Math.max(s, Math.min(readable, whole())));
      var x = (box.scrollLeft + cx) / scale, y = (box.scrollTop + cy) / scale;
      scale = s;
      svg.style.width = width * s + "px";
      svg.style.height = height * s + "px";
      box.scrollLeft = x * s - cx;
      box.scrollTop = y * s - cy;
      $("carte-echelle").textContent = Math.round(s * 100) + " %";
    }
    function whole() {
      return Math.min(1, box.clientWidth / width, (box.clientHeight || box.clientWidth) / height);
    }
    svg.removeAttribute("width");
    svg.removeAttribute("height");
    $("carte-outils").hidden = false;
    zoom(Math.max(Math.min(1, box.clientWidth / width), readable), 0, 0);
    $("carte-plus").addEventListener("click", function () { zoom(scale * 1.25); });
    $("carte-moins").addEventListener("click", function () { zoom(scale / 1.25); });
    $("carte-entiere").addEventListener("click", function () { zoom(whole(), 0, 0); });
    box.addEventListener("wheel", function (e) {
      if (!e.ctrlKey) return;
      e.preventDefault();
      var r = box.getBoundingClientRect();
      zoom(scale * Math.exp(-e.deltaY / 300), e.clientX - r.left, e.clientY - r.top);
    }, { passive: false });
    // Pointers down: a mouse drags the map; two fingers pinch it.
    var pointers = {}, dragged = false, pinch = 0;
    function spread() {
      var p = Object.keys(pointers).map(function (k) { return pointers[k]; });
      return p.length === 2 ? Math.hypot(p[0].x - p[1].x, p[0].y - p[1].y) : 0;
    }
    box.addEventListener("pointerdown", function (e) {
      pointers[e.pointerId] = { x: e.clientX, y: e.clientY };
      dragged = false;
      pinch = spread();
    });
    box.addEventListener("pointermove", function (e) {
      var p = pointers[e.pointerId];
      if (!p) return;
      var dx = e.clientX - p.x, dy = e.clientY - p.y;
      p.x = e.clientX;
      p.y = e.clientY;
      if (pinch) {
        var now = spread(), r = box.getBoundingClientRect();
        if (now) zoom(scale * now / pinch, e.clientX - r.left, e.clientY - r.top);
        pinch = now;
      } else if (e.pointerType === "mouse" && e.buttons === 1) {
        if (!dragged && Math.abs(dx) + Math.abs(dy) > 3) { dragged = true; box.classList.add("tiree"); }
        if (dragged) { box.scrollLeft -= dx; box.scrollTop -= dy; }
      }
    });
    function up(e) {
      delete pointers[e.pointerId];
      pinch = spread();
      box.classList.remove("tiree");
    }
    box.addEventListener("pointerup", up);
    box.addEventListener("pointercancel", up);
    // A drag that ends on a card does not go there.
    box.addEventListener("click", function (e) {
      if (dragged) { e.stopImmediatePropagation(); dragged = false; }
    }, true);
  }
  // The list and the summary come from the story data: a page without a
  // map has them too.
  function buildAuthorView() {
    authorBuilt = true;
    buildMap();
    var select = $("aller-a");
    cards.forEach(function (c, i) {
      var o = document.createElement("option");
      o.value = String(i + 1);
      o.textContent = c.a + (c.c ? " — " + c.c : "");
      select.appendChild(o);
    });
    var ends = 0, traps = 0, away = 0, missing = 0;
    cards.forEach(function (c) {
      if (c.ch.length === 0) ends++;
      if (c.s) traps++;
      if (c.d < 0) away++;
      c.ch.forEach(function (call) { if (call[1] === 0) missing++; });
    });
    $("auteur-bilan").textContent = plural(cards.length, "fiche") + ", " + plural(ends, "fin") + ", " +
      traps + " sans issue, " + plural(away, "inaccessible") + ", " +
      plural(missing, "appel") + " vers une fiche absente.";
  }
  function author() {
    if (!authorBuilt) buildAuthorView();
    var n = path[at], c = card(n);
    var marks = [];
    if (n === first) marks.push("première fiche");
    if (c.ch.length === 0) marks.push("fin");
    if (c.s) marks.push("sans issue : aucune fin n'est accessible d'ici");
    if (c.d < 0) marks.push("inaccessible depuis la première fiche");
    else if (c.d > 0) marks.push(plural(c.d, "appel") + " depuis la première fiche");
    $("auteur-fiche").textContent = "Fiche " + c.a + " (entrée " + n + ")" + (c.c ? " « " + c.c + " »" : "") +
      " : " + marks.join(", ") + ".";
    $("aller-a").value = String(n);
    var node = $("fiche-" + n);
    if (node !== marked) {
      if (marked) marked.classList.remove("actuelle");
      marked = node;
      if (node) node.classList.add("actuelle");
    }
    if (node && node.scrollIntoView) node.scrollIntoView({ block: "nearest", inline: "nearest" });
  }
  $("vue-auteur").addEventListener("click", function () {
    authorOpen = !authorOpen;
    $("auteur").hidden = !authorOpen;
    document.body.classList.toggle("avec-auteur", authorOpen);
    this.setAttribute("aria-pressed", String(authorOpen));
    if (authorOpen) author();
  });
  $("aller").addEventListener("click", function () {
    var n = Number($("aller-a").value);
    if (valid(n)) go(n);
  });

  // The print view: every card a numbered section, as histo-lire livre
  // numbers them: the first card is 1, the others follow the index order.
  // Built once, soon after the first card for a story of ordinary size, and
  // just before printing for a larger one.
  function section(n) { return n === first ? 1 : n < first ? n + 1 : n; }
  var bookBuilt = false;
  function buildBook() {
    if (bookBuilt || document.readyState === "loading") return;
    bookBuilt = true;
    var book = $("livre"), frag = document.createDocumentFragment();
    var h = document.createElement("h1");
    h.textContent = story.titre;
    frag.appendChild(h);
    var p = document.createElement("p");
    p.textContent = "Commencez au paragraphe 1.";
    frag.appendChild(p);
    var order = [first];
    cards.forEach(function (c, i) { if (i + 1 !== first) order.push(i + 1); });
    order.forEach(function (n) {
      var c = card(n);
      var s = document.createElement("section");
      s.className = "paragraphe";
      s.id = "paragraphe-" + section(n);
      var t = document.createElement("h2");
      t.textContent = String(section(n));
      s.appendChild(t);
      var body = document.createElement("div");
      body.className = "texte";
      fill(body, n);
      s.appendChild(body);
      if (c.ch.length === 0) {
        var f = document.createElement("p");
        f.textContent = "Fin.";
        s.appendChild(f);
      } else {
        var ul = document.createElement("ul");
        c.ch.forEach(function (call) {
          var li = document.createElement("li");
          li.textContent = choiceLabel(call) + " : " +
            (call[1] === 0 ? "la fiche " + call[2] + " n'existe pas" : "rendez-vous au " + section(call[1]));
          ul.appendChild(li);
        });
        s.appendChild(ul);
      }
      frag.appendChild(s);
    });
    book.appendChild(frag);
  }
  window.addEventListener("beforeprint", buildBook);
  $("imprimer").addEventListener("click", function () { buildBook(); window.print(); });

  show(false);
  var rendered = performance.now();
  // Timings the page's own tests read.
  window.histoMesures = { demarrage: start, premiereFiche: rendered, repris: resumed };
  requestAnimationFrame(function () { window.histoMesures.premiereImage = performance.now(); });
  function whenRead() {
    if (pending !== null) show(pending);
    if (story.taille <= 4000000) setTimeout(buildBook, 0);
  }
  if (document.readyState === "loading") document.addEventListener("DOMContentLoaded", whenRead);
  else whenRead();
})();
