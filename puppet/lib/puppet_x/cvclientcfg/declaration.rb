# frozen_string_literal: true

module PuppetX
  module Cvclientcfg
    # A declaration as a manifest gives it: a Hash of keys to values, which
    # the tool joins with a separator that occurs in none (--records), or a
    # declaration string whose first character is the separator (--file).
    module Declaration
      PASSWORD_KEY = 'CVUSER_PWD'

      module_function

      # Why the value is refused, or nil. A message names a record by its
      # position only: a refused record may hold a password.
      def problem(value)
        case value
        when Hash then hash_problem(value)
        when String then string_problem(value)
        else 'give a Hash of keys to values or a declaration string'
        end
      end

      # The tool's input options and what goes to its standard input.
      def tool_input(value)
        if value.is_a?(Hash)
          [['--records', '-'], value.map { |key, item| "#{key}=#{item}\n" }.join]
        else
          # The tool removes one final line end from what it reads, so one is
          # added; but not after a final "\r", which would turn into a
          # "\r\n" and go with it.
          [['--file', '-'], value.end_with?("\r") ? value : "#{value}\n"]
        end
      end

      def hash_problem(hash)
        return 'the Hash holds no record' if hash.empty?
        hash.each_with_index do |(key, value), index|
          record = "record #{index + 1}"
          return "#{record}: the key is no String" unless key.is_a?(String)
          return "#{record}: the value is no String or number" unless [String, Integer, Float].any? { |kind| value.is_a?(kind) }
          return "#{record}: the key holds '=', which would end the key there" if key.include?('=')
          text = "#{key}#{value}"
          return "#{record} is no valid UTF-8" unless text.valid_encoding?
          return "#{record} holds a line end; give the declaration as a string" if text.match?(/[\r\n]/)
          return "#{record} holds a NUL character" if text.include?("\0")
        end
        nil
      end

      def string_problem(text)
        return 'the declaration string is no valid UTF-8' unless text.valid_encoding?
        return 'the declaration string holds a NUL character' if text.include?("\0")
        separator = text[0]
        records = separator.nil? ? [] : text[1..].split(separator).reject(&:empty?)
        return "#{text.inspect} holds no record" if records.empty?
        nil
      end
    end
  end
end
