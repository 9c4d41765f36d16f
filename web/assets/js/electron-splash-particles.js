// Splash: a slow particle field behind the card, and the progress bar with its status line.
(function () {
  "use strict";

  var STEPS = [
    { at: 0, text: "Initialisation…" },
    { at: 25, text: "Préparation de l'interface…" },
    { at: 55, text: "Démarrage de l'API locale…" },
    { at: 85, text: "Presque prêt…" },
    { at: 100, text: "Prêt" },
  ];
  var DURATION_MS = 1500;

  function startProgress() {
    var bar = document.getElementById("bar");
    var percent = document.getElementById("percent");
    var status = document.getElementById("status");
    var progress = bar.parentNode;
    var start = performance.now();

    function frame(now) {
      var t = Math.min(1, (now - start) / DURATION_MS);
      var value = Math.round(100 * (1 - Math.pow(1 - t, 2)));
      bar.style.width = value + "%";
      percent.textContent = value + " %";
      progress.setAttribute("aria-valuenow", String(value));
      for (var i = STEPS.length - 1; i >= 0; i--) {
        if (value >= STEPS[i].at) {
          status.textContent = STEPS[i].text;
          break;
        }
      }
      if (t < 1) window.requestAnimationFrame(frame);
    }
    window.requestAnimationFrame(frame);
  }

  function startParticles() {
    var canvas = document.getElementById("particles");
    var context = canvas.getContext && canvas.getContext("2d");
    if (!context) return;
    var ratio = window.devicePixelRatio || 1;
    var particles = [];
    var width = 0;
    var height = 0;

    function resize() {
      width = window.innerWidth;
      height = window.innerHeight;
      canvas.width = Math.round(width * ratio);
      canvas.height = Math.round(height * ratio);
      context.setTransform(ratio, 0, 0, ratio, 0, 0);
    }
    resize();
    window.addEventListener("resize", resize);

    for (var i = 0; i < 42; i++) {
      particles.push({
        x: Math.random() * width,
        y: Math.random() * height,
        r: 1 + Math.random() * 2,
        vx: (Math.random() - 0.5) * 0.25,
        vy: -0.1 - Math.random() * 0.3,
        a: 0.25 + Math.random() * 0.5,
      });
    }

    function frame() {
      context.clearRect(0, 0, width, height);
      for (var i = 0; i < particles.length; i++) {
        var p = particles[i];
        p.x += p.vx;
        p.y += p.vy;
        if (p.y < -4) {
          p.y = height + 4;
          p.x = Math.random() * width;
        }
        context.beginPath();
        context.arc(p.x, p.y, p.r, 0, Math.PI * 2);
        context.fillStyle = "rgba(160, 180, 255," + p.a + ")";
        context.fill();
      }
      window.requestAnimationFrame(frame);
    }
    window.requestAnimationFrame(frame);
  }

  startProgress();
  startParticles();
})();
