// Independent rules referee for match games: reads commands on stdin, one a line,
// answers one line each. Uses chess.js, not the engine's own move generator.
//   new [FEN]      -> ok | error               (a FEN that chess.js refuses)
//   move UCI       -> ok STATUS | illegal      (STATUS: none, checkmate, stalemate,
//                                               repetition, fifty, material)
//   legal          -> the legal moves in UCI form, blank-separated
//   fen            -> the current position in FEN
const { Chess } = require('chess.js');
const readline = require('readline');

let game = new Chess();

function status() {
    if (game.isCheckmate()) return 'checkmate';
    if (game.isStalemate()) return 'stalemate';
    if (game.isThreefoldRepetition()) return 'repetition';
    if (game.isInsufficientMaterial()) return 'material';
    if (game.isDraw()) return 'fifty';
    return 'none';
}

const rl = readline.createInterface({ input: process.stdin });
rl.on('line', (line) => {
    const words = line.trim().split(/\s+/);
    let out;
    if (words[0] === 'new') {
        const fen = words.slice(1).join(' ');
        try {
            game = fen ? new Chess(fen) : new Chess();
            out = 'ok';
        } catch (e) {
            out = 'error';
        }
    } else if (words[0] === 'move') {
        const m = words[1] || '';
        try {
            game.move({ from: m.slice(0, 2), to: m.slice(2, 4), promotion: m.length > 4 ? m[4] : undefined });
            out = 'ok ' + status();
        } catch (e) {
            out = 'illegal';
        }
    } else if (words[0] === 'legal') {
        out = game.moves({ verbose: true }).map((v) => v.from + v.to + (v.promotion || '')).join(' ');
    } else if (words[0] === 'fen') {
        out = game.fen();
    } else {
        out = 'error';
    }
    process.stdout.write(out + '\n');
});
