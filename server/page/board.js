// Searches as you type: asks the server for the page with the search applied and puts its board
// in place of the one shown, so the search covers the whole board. Without this script the form
// does the same on Enter.
"use strict";

(function () {
  const form = document.querySelector("form.search");
  const input = document.getElementById("cpu");
  if (!form || !input || !window.fetch || !window.DOMParser) return;

  let timer = 0;
  let latest = 0;

  // The server answers searches of this many characters or more; shorter text shows the top of
  // the board.
  const shortest = Number(input.getAttribute("minlength")) || 1;

  function address() {
    const params = new URLSearchParams();
    params.set("type", form.elements.type.value);
    const text = input.value.trim();
    if ([...text].length >= shortest) params.set("cpu", text);
    return "/?" + params.toString();
  }

  function replace(fresh, selector) {
    const old = document.querySelector(selector);
    const found = fresh.querySelector(selector);
    if (old && found) old.replaceWith(document.importNode(found, true));
  }

  async function search() {
    const ticket = ++latest;
    const url = address();
    try {
      const reply = await fetch(url, { headers: { Accept: "text/html" } });
      if (!reply.ok || ticket !== latest) return;
      const fresh = new DOMParser().parseFromString(await reply.text(), "text/html");
      if (ticket !== latest) return;
      replace(fresh, "main");
      replace(fresh, "nav.boards");
      document.title = fresh.title;
      history.replaceState(null, "", url);
    } catch (error) {
      // The form still works: Enter asks for the whole page.
    }
  }

  input.addEventListener("input", function () {
    clearTimeout(timer);
    timer = setTimeout(search, 150);
  });
  // Marks the page as searching while typing (the form alone needs Enter).
  document.documentElement.dataset.search = "live";
})();
