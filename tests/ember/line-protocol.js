// The line protocol both Ember+ consumers of the tests speak: one command a
// line on standard input, carried out one at a time in order, and one JSON
// object a line on standard output for each answer, event or error.
'use strict';

const readline = require('readline');

function say(o) {
    process.stdout.write(JSON.stringify(o) + '\n');
}

function errorOf(e) {
    return { error: String(e && e.message ? e.message : e) };
}

// Connects with `connect`, says so, then answers each line with what
// `run(words)` gives; ends when standard input does.
function serve(connect, run) {
    const main = async () => {
        await connect();
        say({ event: 'connected' });
        const lines = readline.createInterface({ input: process.stdin });
        let chain = Promise.resolve();
        lines.on('line', (line) => {
            const words = line.trim().split(/\s+/).filter((w) => w.length);
            if (!words.length) return;
            chain = chain.then(async () => {
                try {
                    say(await run(words));
                } catch (e) {
                    say(errorOf(e));
                }
            });
        });
        lines.on('close', () => chain.then(() => process.exit(0)));
    };
    main().catch((e) => {
        say(errorOf(e));
        process.exit(1);
    });
}

module.exports = { say, serve };
